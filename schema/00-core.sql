-- Tables of the service core.

-- Named statements: the text with "?" placeholders and the parameter names in
-- placeholder order; only rows with ENABLE > 0 count. Several rows may share a
-- name, so sqlname is indexed but not unique.
CREATE TABLE IF NOT EXISTS apisql (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  sqlname VARCHAR(100) NOT NULL,
  sqlstr TEXT,
  params VARCHAR(2000),
  ENABLE INT NOT NULL DEFAULT 1,
  KEY idx_apisql_sqlname (sqlname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Database error texts and the messages shown for them; the translation's
-- background store relies on the unique key over err.
CREATE TABLE IF NOT EXISTS err_msg (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  err VARCHAR(768) NOT NULL,
  msg TEXT,
  UNIQUE KEY uk_err_msg_err (err)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
