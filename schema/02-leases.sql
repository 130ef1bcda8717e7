-- Leases of the instances that share this database. Expiries are in UTC by
-- the database's clock; an expired lease is free for any instance.

-- A row per id-worker node: the instance that makes ids with it.
CREATE TABLE IF NOT EXISTS `idworker_lease` (
  `node` INT NOT NULL,
  `holder` VARCHAR(128) NOT NULL DEFAULT '',
  `expires` DATETIME(6) NOT NULL DEFAULT '1970-01-01 00:00:01',
  PRIMARY KEY (`node`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT IGNORE INTO `idworker_lease` (`node`)
WITH RECURSIVE n (node) AS (SELECT 0 UNION ALL SELECT node + 1 FROM n WHERE node < 511)
SELECT node FROM n;

-- A row per scheduled job that runs on one instance at a time.
CREATE TABLE IF NOT EXISTS `leader_lease` (
  `name` VARCHAR(64) NOT NULL,
  `holder` VARCHAR(128) NOT NULL DEFAULT '',
  `expires` DATETIME(6) NOT NULL DEFAULT '1970-01-01 00:00:01',
  PRIMARY KEY (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT IGNORE INTO `leader_lease` (`name`) VALUES ('push');
