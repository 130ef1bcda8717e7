-- The recording and removal statements of the file and image store.
DELETE FROM apisql WHERE sqlname IN ('insertcustompic', 'insertdoc', 'insertpic', 'deletepic');
INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES
  ('insertcustompic',
   'INSERT INTO eq_pic (pastureid, projuctid, pfid, optid, catchtime, picclass, picname, newpicname, picpath, username) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
   'pastureid,projuctid,pfid,optid,catchtime,picclass,picname,newpicname,picpath,username', 1),
  ('insertdoc',
   'INSERT INTO eq_doc (dictid, docname, newdocname, docpath, filesize, username) VALUES (?, ?, ?, ?, ?, ?)',
   'dictid,docname,newdocname,docpath,filesize,username', 1),
  ('insertpic',
   'INSERT INTO eq_pic (picname, newpicname, picpath, username) VALUES (?, ?, ?, ?)',
   'picname,newpicname,picpath,username', 1),
  ('deletepic', 'DELETE FROM eq_pic WHERE id = ?', 'id', 1);
