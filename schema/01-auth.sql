-- Users, roles, mixer wagons (as the logins read them), drivers and device login records.
CREATE TABLE IF NOT EXISTS `role` (
  `id` INT(11) NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT DEFAULT NULL,
  `name` VARCHAR(50) DEFAULT '',
  `enable` TINYINT(4) DEFAULT 1,
  `sort` INT(11) DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `user` (
  `id` INT(10) NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT DEFAULT NULL,
  `username` VARCHAR(50) DEFAULT '' COMMENT '账号',
  `password` VARCHAR(50) DEFAULT '' COMMENT '密码',
  `empid` INT(11) DEFAULT -1,
  `roleid` INT(11) DEFAULT NULL,
  `sort` INT(11) DEFAULT 0,
  `enable` TINYINT(4) DEFAULT 1,
  `createdon` INT(11) DEFAULT NULL COMMENT '创建时间',
  `updatedon` INT(11) DEFAULT NULL COMMENT '更新时间',
  `deletedon` INT(11) DEFAULT 0 COMMENT '删除时间戳',
  PRIMARY KEY (`id`),
  KEY `idx_user_username` (`username`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `tmr` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `tname` VARCHAR(100) DEFAULT '',
  `eqcode` VARCHAR(100) DEFAULT '',
  `tcolor` VARCHAR(50) DEFAULT '',
  `maxstirfeed` DOUBLE DEFAULT 0,
  `enable` TINYINT(4) DEFAULT 1,
  `tclassid` INT(11) DEFAULT 1,
  `imei` VARCHAR(100) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_tmr_imei` (`imei`),
  KEY `idx_tmr_pasture` (`pastureid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `driver` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `drivercode` VARCHAR(100) DEFAULT '',
  `drivername` VARCHAR(100) DEFAULT '',
  `enable` TINYINT(4) DEFAULT 1,
  PRIMARY KEY (`id`),
  KEY `idx_driver_code` (`pastureid`, `drivercode`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `emprecord` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT DEFAULT NULL,
  `imei` VARCHAR(100) DEFAULT '',
  `empid` BIGINT DEFAULT NULL,
  `empcode` VARCHAR(100) DEFAULT '',
  `empname` VARCHAR(100) DEFAULT '',
  `TYPE` INT(11) DEFAULT 0,
  `recordtime` DATETIME DEFAULT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
