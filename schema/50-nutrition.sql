-- Nutrition evaluation: the requirement formulas and texts of each cow class.
-- Installation data; nothing in the server writes it.
CREATE TABLE IF NOT EXISTS `tb_formula_d` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `cowclass` VARCHAR(100) DEFAULT NULL,
  `nutrition` VARCHAR(100) DEFAULT NULL,
  `type` INT DEFAULT 1,
  `formula` TEXT DEFAULT NULL,
  `note` VARCHAR(100) DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_tb_formula_d_class` (`cowclass`, `nutrition`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
