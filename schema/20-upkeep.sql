-- Maintenance plans of the equipment per month, and the records of each plan.
CREATE TABLE IF NOT EXISTS seviceplan (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  pastureid BIGINT DEFAULT NULL,
  eqId BIGINT DEFAULT NULL,
  `month` VARCHAR(20) DEFAULT '',
  upkeepName VARCHAR(100) DEFAULT '',
  KEY idx_seviceplan_eq (eqId, `month`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS bigupkeep (
  id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  seviceplanId BIGINT DEFAULT NULL,
  plantime DATE DEFAULT NULL,
  flowCompeleted INT DEFAULT 0,
  pushbackId BIGINT DEFAULT NULL,
  KEY idx_bigupkeep_plan (seviceplanId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
