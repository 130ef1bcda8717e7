-- The creation script that /authdata/Testpartitions runs on a new database:
-- statements separated by ";". Only the first row counts.
CREATE TABLE IF NOT EXISTS sql_new (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `sql` LONGTEXT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
