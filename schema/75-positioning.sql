-- Beacon positioning: calibration points with the signal strength each beacon
-- showed there, and the latest readings of each tag. One row per key: a new
-- reading replaces the stored rssi. rssi is signed so that the difference of
-- two readings never overflows.
CREATE TABLE IF NOT EXISTS `cps_m` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `barid` BIGINT NOT NULL DEFAULT 1,
  `x` INT NOT NULL,
  `y` INT NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_cps_m_xy` (`x`, `y`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `cps_d` (
  `pid` BIGINT NOT NULL,
  `beaconid` INT NOT NULL,
  `rssi` INT NOT NULL,
  PRIMARY KEY (`pid`, `beaconid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `cps_point` (
  `tagid` BIGINT NOT NULL,
  `beaconid` INT NOT NULL,
  `rssi` INT NOT NULL,
  PRIMARY KEY (`tagid`, `beaconid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
