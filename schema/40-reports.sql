-- Reports and charts: the pens' milk records. The charts read them by farm,
-- pen and date (the current record is the latest one on or before a date).
CREATE TABLE IF NOT EXISTS `barmilk` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `barid` BIGINT NOT NULL,
  `productdate` DATE NOT NULL,
  `product` DOUBLE DEFAULT 0,
  `cowsum` INT DEFAULT 0,
  `bigcowclass` VARCHAR(100) DEFAULT '',
  `cowclass` VARCHAR(100) DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_barmilk_pen_day` (`pastureid`, `barid`, `productdate`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Feed left over in a pen on a date; a pen may have several rows for one date.
CREATE TABLE IF NOT EXISTS `barfeedremain` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `barid` BIGINT NOT NULL,
  `remaindate` DATE NOT NULL,
  `remain` DOUBLE DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_barfeedremain_pen_day` (`pastureid`, `barid`, `remaindate`),
  -- the leftovers of a chart's range
  KEY `idx_barfeedremain_day` (`pastureid`, `remaindate`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The lines of the formulas as they stood on a date, by formula and version.
-- preftid: the premix formula a line stands for, 0 for a plain feed.
CREATE TABLE IF NOT EXISTS `ftdetaildate` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `date` DATE NOT NULL,
  `ftid` BIGINT NOT NULL,
  `version` INT NOT NULL DEFAULT 0,
  `fid` BIGINT DEFAULT 0,
  `fweight` DOUBLE DEFAULT 0,
  `preftid` BIGINT DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_ftdetaildate_formula` (`pastureid`, `date`, `ftid`, `version`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
