-- Users' own charts: the definition the chart query builder reads ("content",
-- a JSON object as text), its name and description, and when it was saved.
CREATE TABLE IF NOT EXISTS `chart` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `cname` VARCHAR(255) NOT NULL DEFAULT '',
  `statue` INT NOT NULL DEFAULT 0,
  `emp` VARCHAR(100) DEFAULT '',
  `opratetime` DATETIME DEFAULT NULL,
  `content` LONGTEXT DEFAULT NULL,
  `sourceid` VARCHAR(100) DEFAULT '',
  `description` TEXT DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_chart_farm` (`pastureid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Dashboards: "content" is a JSON object whose "layout" lists the tiles; its
-- other keys belong to the client. Rows are made by the installation.
CREATE TABLE IF NOT EXISTS `dashboard` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `content` LONGTEXT DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_dashboard_farm` (`pastureid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
