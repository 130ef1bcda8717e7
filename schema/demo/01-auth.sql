-- The demo farm 1001: user "admin" with password "admin123" (stored as its MD5 digest),
-- one mixer wagon with terminal "860000000000001" and its driver "driver1".
INSERT IGNORE INTO `role` (`id`, `pastureid`, `name`, `enable`) VALUES (1, 1001, '管理员', 1);
INSERT IGNORE INTO `user` (`id`, `pastureid`, `username`, `password`, `roleid`, `enable`)
  VALUES (1, 1001, 'admin', '0192023a7bbd73250516f069df18b500', 1, 1),
         (2, 1001, 'driver1', '0192023a7bbd73250516f069df18b500', 1, 1);
INSERT IGNORE INTO `tmr` (`id`, `pastureid`, `tname`, `eqcode`, `tcolor`, `maxstirfeed`, `enable`, `tclassid`, `imei`)
  VALUES (1, 1001, '1号车', 'TMR01', '#3a7bd5', 12000, 1, 1, '860000000000001');
INSERT IGNORE INTO `driver` (`id`, `pastureid`, `drivercode`, `drivername`) VALUES (1, 1001, 'driver1', '张师傅');
