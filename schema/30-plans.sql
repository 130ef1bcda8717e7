-- Loading plans: farm options, formulas, pen feeding and demand, trips and
-- their lines, the per-date twins, dry-matter records and the plans sent to
-- the wagon terminals. Weights are kilograms as DOUBLE; every row carries its
-- farm in pastureid.

-- Named integer settings of a farm ("times", "isLockCount", "isEnableSupplyFeed").
-- The statements compare an option as a single value, so a farm has one row per name.
CREATE TABLE IF NOT EXISTS `sysopt` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `inforname` VARCHAR(100) NOT NULL,
  `inforvalue` INT DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_sysopt` (`pastureid`, `inforname`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Formulas: fttypeid 1 = main formula, 0 = supplement formula.
CREATE TABLE IF NOT EXISTS `feedtemplet` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `tname` VARCHAR(100) DEFAULT '',
  `ccname` VARCHAR(100) DEFAULT '',
  `tcolor` VARCHAR(50) DEFAULT '',
  `fttypeid` INT DEFAULT 1,
  `fttype` VARCHAR(50) DEFAULT '',
  `enable` TINYINT DEFAULT 1,
  `ccid` BIGINT DEFAULT 0,
  `tcode` VARCHAR(100) DEFAULT '',
  `backup1` VARCHAR(100) DEFAULT '',
  `backup2` VARCHAR(100) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_feedtemplet_pasture` (`pastureid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Formula lines: kg per head per day of one feed.
CREATE TABLE IF NOT EXISTS `ftdetail` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `ftid` BIGINT NOT NULL,
  `fid` BIGINT DEFAULT 0,
  `fname` VARCHAR(100) DEFAULT '',
  `fweight` DOUBLE DEFAULT 0,
  `sort` INT DEFAULT 0,
  `islockcount` TINYINT DEFAULT 0,
  `autosecond` INT DEFAULT 0,
  `autosecondname` VARCHAR(100) DEFAULT '',
  `feedgroup` VARCHAR(100) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_ftdetail_formula` (`pastureid`, `ftid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Pen feeding, one row per pen: its formulas, head counts and daily weights.
CREATE TABLE IF NOT EXISTS `feedp` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `barid` BIGINT NOT NULL,
  `barname` VARCHAR(100) DEFAULT '',
  `ftid` BIGINT DEFAULT 0,
  `ptsfid` BIGINT DEFAULT 0,
  `ccount` INT DEFAULT 0,
  `ratio` DOUBLE DEFAULT 100,
  `ccountratio` DOUBLE DEFAULT 0,
  `ftweight` DOUBLE DEFAULT 0,
  `supplyweight` DOUBLE DEFAULT 0,
  `feedweight` DOUBLE DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_feedp_bar` (`pastureid`, `barid`),
  KEY `idx_feedp_formula` (`pastureid`, `ftid`),
  KEY `idx_feedp_supplement` (`pastureid`, `ptsfid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Pen demand, one row per pen and shift, with the weights already in lines.
CREATE TABLE IF NOT EXISTS `fpdetail` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `barid` BIGINT NOT NULL,
  `ptid` BIGINT DEFAULT 0,
  `ptsid` BIGINT DEFAULT 0,
  `times` INT DEFAULT 1,
  `tratio` DOUBLE DEFAULT 0,
  `weight` DOUBLE DEFAULT 0,
  `ptsrate` DOUBLE DEFAULT 0,
  `ptuse` DOUBLE NOT NULL DEFAULT 0,
  `ptsuse` DOUBLE NOT NULL DEFAULT 0,
  `cowcount` INT DEFAULT 0,
  `ccountradio` DOUBLE DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_fpdetail_bar` (`pastureid`, `barid`),
  KEY `idx_fpdetail_times` (`pastureid`, `times`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Trips: one load of one mixer with one formula in one shift. Ids come from the id worker.
CREATE TABLE IF NOT EXISTS `lpplan` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `tmrid` BIGINT DEFAULT 0,
  `tmrname` VARCHAR(100) DEFAULT '',
  `sort` INT DEFAULT 0,
  `sel` INT DEFAULT 0,
  `times` INT DEFAULT 1,
  `ftid` BIGINT DEFAULT 0,
  `ftname` VARCHAR(100) DEFAULT '',
  `maxweight` DOUBLE DEFAULT 0,
  `sumweight` DOUBLE DEFAULT 0,
  `sumcowcount` INT DEFAULT 0,
  `display` VARCHAR(200) DEFAULT '',
  `issplit` INT DEFAULT 0,
  `begintime` VARCHAR(50) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_lpplan_times` (`pastureid`, `times`, `sort`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Trip lines. Generation adds to the line of the same farm, trip, line type and
-- pen demand row instead of making a second one; uk_lpplandtl1 is what it meets.
CREATE TABLE IF NOT EXISTS `lpplandtl1` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `lppid` BIGINT NOT NULL,
  `barid` BIGINT DEFAULT 0,
  `barname` VARCHAR(100) DEFAULT '',
  `fpdid` BIGINT NOT NULL DEFAULT 0,
  `fttype` INT NOT NULL DEFAULT 1,
  `lweight` DOUBLE DEFAULT 0,
  `sort` INT DEFAULT 0,
  `tmrid` BIGINT DEFAULT 0,
  `tmrname` VARCHAR(100) DEFAULT '',
  `cowcount` INT DEFAULT 0,
  `ccountradio` DOUBLE DEFAULT 0,
  `background` VARCHAR(50) DEFAULT '',
  `lweighthis` DOUBLE DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_lpplandtl1` (`pastureid`, `lppid`, `fttype`, `fpdid`),
  KEY `idx_lpplandtl1_fpd` (`pastureid`, `fpdid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Per-date twins: the plan of one day. Pen feeding, demand rows and trips keep
-- the ids of the rows they were taken from, so they are keyed by farm, id and date.
CREATE TABLE IF NOT EXISTS `feedpdate` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `date` DATE NOT NULL,
  `barid` BIGINT NOT NULL,
  `barname` VARCHAR(100) DEFAULT '',
  `ftid` BIGINT DEFAULT 0,
  `ftname` VARCHAR(100) DEFAULT '',
  `ptsfid` BIGINT DEFAULT 0,
  `ccount` INT DEFAULT 0,
  `ratio` DOUBLE DEFAULT 100,
  `ccountratio` DOUBLE DEFAULT 0,
  `ftweight` DOUBLE DEFAULT 0,
  `supplyweight` DOUBLE DEFAULT 0,
  `feedweight` DOUBLE DEFAULT 0,
  PRIMARY KEY (`pastureid`, `id`, `date`),
  KEY `idx_feedpdate_day` (`pastureid`, `date`, `barid`),
  -- the head counts of each formula and day of a chart's range
  KEY `idx_feedpdate_formula_day` (`pastureid`, `date`, `ftid`, `ccount`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `fpdetaildate` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `date` DATE NOT NULL,
  `barid` BIGINT NOT NULL,
  `ptid` BIGINT DEFAULT 0,
  `ptsid` BIGINT DEFAULT 0,
  `times` INT DEFAULT 1,
  `tratio` DOUBLE DEFAULT 0,
  `weight` DOUBLE DEFAULT 0,
  `ptsrate` DOUBLE DEFAULT 0,
  `ptuse` DOUBLE NOT NULL DEFAULT 0,
  `ptsuse` DOUBLE NOT NULL DEFAULT 0,
  `cowcount` INT DEFAULT 0,
  `ccountradio` DOUBLE DEFAULT 0,
  PRIMARY KEY (`pastureid`, `id`, `date`),
  KEY `idx_fpdetaildate_day` (`pastureid`, `date`, `times`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `lpplandate` (
  `id` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `date` DATE NOT NULL,
  `tmrid` BIGINT DEFAULT 0,
  `tmrname` VARCHAR(100) DEFAULT '',
  `sort` INT DEFAULT 0,
  `sel` INT DEFAULT 0,
  `times` INT DEFAULT 1,
  `ftid` BIGINT DEFAULT 0,
  `ftname` VARCHAR(100) DEFAULT '',
  `maxweight` DOUBLE DEFAULT 0,
  `sumweight` DOUBLE DEFAULT 0,
  `sumcowcount` INT DEFAULT 0,
  `display` VARCHAR(200) DEFAULT '',
  `issplit` INT DEFAULT 0,
  `begintime` VARCHAR(50) DEFAULT '',
  PRIMARY KEY (`pastureid`, `id`, `date`),
  KEY `idx_lpplandate_day` (`pastureid`, `date`, `times`, `sort`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Lines of a day get their ids from the database, as the base lines do, and
-- are one line per trip, line type and demand row of the day, as the base lines are.
CREATE TABLE IF NOT EXISTS `lpplandtl1date` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `date` DATE NOT NULL,
  `lppid` BIGINT NOT NULL,
  `barid` BIGINT DEFAULT 0,
  `barname` VARCHAR(100) DEFAULT '',
  `fpdid` BIGINT NOT NULL DEFAULT 0,
  `fttype` INT NOT NULL DEFAULT 1,
  `lweight` DOUBLE DEFAULT 0,
  `sort` INT DEFAULT 0,
  `tmrid` BIGINT DEFAULT 0,
  `tmrname` VARCHAR(100) DEFAULT '',
  `cowcount` INT DEFAULT 0,
  `ccountradio` DOUBLE DEFAULT 0,
  `background` VARCHAR(50) DEFAULT '',
  `lweighthis` DOUBLE DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_lpplandtl1date` (`pastureid`, `date`, `lppid`, `fttype`, `fpdid`),
  KEY `idx_lpplandtl1date_trip` (`pastureid`, `date`, `lppid`),
  KEY `idx_lpplandtl1date_fpd` (`pastureid`, `fpdid`, `date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Dry-matter records of pens. The further columns are those the installation's
-- statements "insertFtdry" and "updateFtdry" write; one record per pen, shift and day.
CREATE TABLE IF NOT EXISTS `ftdry` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pastureid` BIGINT NOT NULL,
  `barid` BIGINT NOT NULL,
  `times` INT NOT NULL DEFAULT 0,
  `operatetime` DATE NOT NULL,
  `freshweight` DOUBLE DEFAULT 0,
  `actweight` DECIMAL(12,4) DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_ftdry` (`pastureid`, `barid`, `times`, `operatetime`),
  KEY `idx_ftdry_day` (`pastureid`, `operatetime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Plans sent to the wagon terminals: one row per trip of one date sent to a
-- wagon (pid = the trip), with its loading lines, their executions and its
-- unloading lines. Lines point to their plan by pid and pastureid.
CREATE TABLE IF NOT EXISTS `downloadedplan` (
  `id` BIGINT NOT NULL,
  `pid` BIGINT DEFAULT 0,
  `pastureid` BIGINT NOT NULL,
  `mydate` DATE DEFAULT NULL,
  `projname` VARCHAR(200) DEFAULT '',
  `tempid` BIGINT DEFAULT 0,
  `templetname` VARCHAR(100) DEFAULT '',
  `tversion` INT DEFAULT 0,
  `tmrtname` VARCHAR(100) DEFAULT '',
  `times` INT DEFAULT 1,
  `sort` INT DEFAULT 0,
  `lweight` DOUBLE DEFAULT 0,
  `iweight` DOUBLE DEFAULT 0,
  `intime` DATETIME DEFAULT NULL,
  `lpplantype` INT DEFAULT 0,
  `iscompleted` INT DEFAULT 0,
  `isuse` INT DEFAULT 0,
  `isuse2` INT DEFAULT 0,
  `havebutton` INT DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_downloadedplan_day` (`pastureid`, `mydate`),
  KEY `idx_downloadedplan_trip` (`pastureid`, `pid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `downloadplandtl1` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pid` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `type` INT DEFAULT 0,
  `sort` INT DEFAULT 0,
  `fid` BIGINT DEFAULT 0,
  `fname` VARCHAR(100) DEFAULT '',
  `lweight` DOUBLE DEFAULT 0,
  `actualweightminus` DOUBLE DEFAULT 0,
  `feedallowratio` DOUBLE DEFAULT 0,
  `intime` DATETIME DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_downloadplandtl1_plan` (`pastureid`, `pid`, `sort`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per execution of a loading line (id = the loading line), so an id may repeat;
-- execid is the row's own key (a replicated table needs a primary key).
CREATE TABLE IF NOT EXISTS `downloadplandtl1_exec` (
  `id` BIGINT NOT NULL,
  `pid` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `date` DATE DEFAULT NULL,
  `type` INT DEFAULT 0,
  `fname` VARCHAR(100) DEFAULT '',
  `lweight` DOUBLE DEFAULT 0,
  `actualweightminus` DOUBLE DEFAULT 0,
  `feedallowratio` DOUBLE DEFAULT 0,
  `buttontype` INT DEFAULT 0,
  `intime` DATETIME DEFAULT NULL,
  `execid` BIGINT NOT NULL AUTO_INCREMENT,
  PRIMARY KEY (`execid`),
  KEY `idx_downloadplandtl1_exec_line` (`id`),
  KEY `idx_downloadplandtl1_exec_plan` (`pastureid`, `pid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Databases made before the key get it here; nothing happens where it exists.
ALTER TABLE `downloadplandtl1_exec`
  ADD COLUMN IF NOT EXISTS `execid` BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY;

CREATE TABLE IF NOT EXISTS `downloadplandtl2` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `pid` BIGINT NOT NULL,
  `pastureid` BIGINT NOT NULL,
  `type` INT DEFAULT 0,
  `fbarid` BIGINT DEFAULT 0,
  `fname` VARCHAR(100) DEFAULT '',
  `date` DATE DEFAULT NULL,
  `sort` INT DEFAULT 0,
  `lweight` DOUBLE DEFAULT 0,
  `actualweightminus` DOUBLE DEFAULT 0,
  `intime` DATETIME DEFAULT NULL,
  `cowclassid` BIGINT DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_downloadplandtl2_plan` (`pastureid`, `pid`, `sort`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
