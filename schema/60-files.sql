-- The document and image records that the uploads' named statements write
-- and the serving and removal endpoints read: the subdirectory under the
-- save path and the stored name (MD5 of the content + extension).
CREATE TABLE IF NOT EXISTS `eq_doc` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `dictid` VARCHAR(64) DEFAULT '',
  `docname` VARCHAR(255) DEFAULT '',
  `newdocname` VARCHAR(255) DEFAULT '',
  `docpath` VARCHAR(255) DEFAULT '',
  `filesize` BIGINT DEFAULT 0,
  `username` VARCHAR(64) DEFAULT '',
  `createtime` DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_eq_doc_dict` (`dictid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `eq_pic` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` VARCHAR(64) DEFAULT '',
  `projuctid` VARCHAR(64) DEFAULT '',
  `pfid` VARCHAR(64) DEFAULT '',
  `optid` VARCHAR(64) DEFAULT '',
  `catchtime` VARCHAR(64) DEFAULT '',
  `picclass` VARCHAR(64) DEFAULT '',
  `picname` VARCHAR(255) DEFAULT '',
  `newpicname` VARCHAR(255) DEFAULT '',
  `picpath` VARCHAR(255) DEFAULT '',
  `username` VARCHAR(64) DEFAULT '',
  `createtime` DATETIME DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_eq_pic_path` (`picpath`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
