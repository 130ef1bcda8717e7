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
