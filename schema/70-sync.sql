-- Tables that the outside-system pull fills: pens, feeds and the feeds'
-- nutrient records. So far only the columns that the loading plans read.
CREATE TABLE IF NOT EXISTS `bar` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `bname` VARCHAR(100) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_bar_pasture` (`pastureid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- uprice: the feed's unit price, which the cost chart reads.
CREATE TABLE IF NOT EXISTS `feed` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `fname` VARCHAR(100) DEFAULT '',
  `uprice` DOUBLE DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_feed_pasture` (`pastureid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- dry: the feed's dry-matter value; NULL counts as 0.
CREATE TABLE IF NOT EXISTS `feednur` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `fid` BIGINT NOT NULL,
  `dry` DECIMAL(12,4) DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_feednur_feed` (`pastureid`, `fid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
