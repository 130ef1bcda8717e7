-- The demo farm's feeding: two shifts, three mixers, two main formulas and a
-- supplement, three pens with their demand per shift (weights by the pen
-- weight rule). POST "/authdata/autogeneration" {"pastureid":"1001"} plans it.
INSERT IGNORE INTO `sysopt` (`pastureid`, `inforname`, `inforvalue`)
  VALUES (1001, 'times', 2), (1001, 'isLockCount', 1), (1001, 'isEnableSupplyFeed', 1);
INSERT IGNORE INTO `tmr` (`id`, `pastureid`, `tname`, `eqcode`, `tcolor`, `maxstirfeed`, `enable`, `tclassid`, `imei`)
  VALUES (2, 1001, '2号车', 'TMR02', '#00b09b', 9000, 1, 2, ''),
         (3, 1001, '3号车', 'TMR03', '#ff9a44', 6000, 1, 3, '');
INSERT IGNORE INTO `feedtemplet` (`id`, `pastureid`, `tname`, `ccname`, `tcolor`, `fttypeid`, `fttype`, `enable`, `tcode`)
  VALUES (1001, 1001, '泌乳牛配方', '泌乳牛', '#e6a23c', 1, '饲喂配方', 1, 'F01'),
         (1002, 1001, '干奶牛配方', '干奶牛', '#67c23a', 1, '饲喂配方', 1, 'F02'),
         (1003, 1001, '补饲糖蜜', '泌乳牛', '#909399', 0, '补饲配方', 1, 'S01');
INSERT IGNORE INTO `feed` (`id`, `pastureid`, `fname`)
  VALUES (1, 1001, '玉米青贮'), (2, 1001, '苜蓿'), (3, 1001, '精料'), (4, 1001, '羊草'), (5, 1001, '糖蜜');
INSERT IGNORE INTO `ftdetail` (`id`, `pastureid`, `ftid`, `fid`, `fname`, `fweight`, `sort`, `islockcount`)
  VALUES (1, 1001, 1001, 1, '玉米青贮', 25, 1, 0), (2, 1001, 1001, 2, '苜蓿', 3, 2, 0),
         (3, 1001, 1001, 3, '精料', 10, 3, 0), (4, 1001, 1002, 1, '玉米青贮', 15, 1, 0),
         (5, 1001, 1002, 4, '羊草', 5, 2, 0), (6, 1001, 1003, 5, '糖蜜', 0.5, 1, 0);
INSERT IGNORE INTO `bar` (`id`, `pastureid`, `bname`)
  VALUES (1, 1001, '泌乳一栏'), (2, 1001, '泌乳二栏'), (3, 1001, '干奶栏');
INSERT IGNORE INTO `feedp` (`id`, `pastureid`, `barid`, `barname`, `ftid`, `ptsfid`, `ccount`, `ratio`, `ccountratio`,
                            `ftweight`, `supplyweight`, `feedweight`)
  VALUES (1, 1001, 1, '泌乳一栏', 1001, 1003, 200, 100, 200, 7600, 100, 7700),
         (2, 1001, 2, '泌乳二栏', 1001, 0, 180, 100, 180, 6840, 0, 6840),
         (3, 1001, 3, '干奶栏', 1002, 0, 60, 100, 60, 1200, 0, 1200);
INSERT IGNORE INTO `fpdetail` (`id`, `pastureid`, `barid`, `ptid`, `ptsid`, `times`, `tratio`, `weight`, `ptsrate`,
                               `cowcount`, `ccountradio`)
  VALUES (1, 1001, 1, 1001, 1003, 1, 50, 3850, 100 / 7700, 200, 100),
         (2, 1001, 1, 1001, 1003, 2, 50, 3850, 100 / 7700, 200, 100),
         (3, 1001, 2, 1001, 0, 1, 50, 3420, 0, 180, 100),
         (4, 1001, 2, 1001, 0, 2, 50, 3420, 0, 180, 100),
         (5, 1001, 3, 1002, 0, 1, 50, 600, 0, 60, 100),
         (6, 1001, 3, 1002, 0, 2, 50, 600, 0, 60, 100);
