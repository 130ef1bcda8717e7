-- Master data that the outside-system pull keeps: feed classes, cow classes,
-- pens, feeds and the feeds' nutrient records. backup1 holds the outside
-- service's id of the thing, backup2 the outside modifiedAt of the last pull
-- that wrote the row (NULL: never pulled). The pulls find a row by farm and
-- name, so the names are unique within a farm.
CREATE TABLE IF NOT EXISTS `feedclass` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `fcname` VARCHAR(100) NOT NULL DEFAULT '',
  `fccode` VARCHAR(100) DEFAULT '',
  `backup1` VARCHAR(100) DEFAULT '',
  `backup2` VARCHAR(100) DEFAULT NULL,
  `bigfeedclassid` BIGINT DEFAULT 0,
  `bigfeedclassname` VARCHAR(100) DEFAULT '',
  `sort` INT DEFAULT 0,
  `enable` TINYINT DEFAULT 1,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_feedclass_name` (`pastureid`, `fcname`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `cowclass` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `classcode` VARCHAR(100) DEFAULT '',
  `backup1` VARCHAR(100) DEFAULT '',
  `classname` VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_cowclass_name` (`pastureid`, `classname`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Pens. enable: 1 in use, 0 out of use (2 only inside a pen pull's transaction).
CREATE TABLE IF NOT EXISTS `bar` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `bname` VARCHAR(100) DEFAULT '',
  `bcode` VARCHAR(100) DEFAULT '',
  `backup1` VARCHAR(100) DEFAULT '',
  `backup2` VARCHAR(100) DEFAULT NULL,
  `enable` TINYINT DEFAULT 1,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_bar_name` (`pastureid`, `bname`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Feeds. uprice: the unit price, which the cost chart reads; fclassid: the
-- farm's feedclass of the name in fclass (NULL: none); allowratio: the
-- deviation allowed when loading the feed.
CREATE TABLE IF NOT EXISTS `feed` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `fname` VARCHAR(100) DEFAULT '',
  `feedcode` VARCHAR(100) DEFAULT '',
  `backup1` VARCHAR(100) DEFAULT '',
  `backup2` VARCHAR(100) DEFAULT NULL,
  `fclass` VARCHAR(100) DEFAULT '',
  `fclassid` BIGINT DEFAULT NULL,
  `uprice` DOUBLE DEFAULT NULL,
  `dry` DOUBLE DEFAULT 0,
  `allowratio` DOUBLE DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_feed_name` (`pastureid`, `fname`),
  KEY `idx_feed_code` (`pastureid`, `backup1`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One nutrient and price record per feed. dry: the feed's dry-matter value;
-- NULL counts as 0.
CREATE TABLE IF NOT EXISTS `feednur` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `fid` BIGINT NOT NULL,
  `fname` VARCHAR(100) DEFAULT '',
  `price` DOUBLE DEFAULT 0,
  `dry` DOUBLE DEFAULT NULL,
  `fndate` DATETIME DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_feednur_feed` (`pastureid`, `fid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The pulls upsert a formula by farm and name and a pen's feeding row by farm and pen.
ALTER TABLE `feedtemplet` ADD UNIQUE KEY IF NOT EXISTS `uk_feedtemplet_name` (`pastureid`, `tname`);
ALTER TABLE `feedp` ADD UNIQUE KEY IF NOT EXISTS `uk_feedp_bar` (`pastureid`, `barid`);
