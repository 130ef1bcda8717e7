-- A few named statements of the demo farm over the core tables.
DELETE FROM apisql WHERE sqlname IN ('getApisqlList', 'getErrMsgList', 'updateErrMsg', 'getApisqlDisabled');
INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES
  ('getApisqlList',
   'SELECT id, sqlname, params, ENABLE FROM apisql WHERE sqlname LIKE CONCAT(''%'', ?, ''%'') ORDER BY sqlname',
   'sqlname', 1),
  ('getErrMsgList', 'SELECT id, err, msg FROM err_msg ORDER BY id', NULL, 1),
  ('updateErrMsg', 'UPDATE err_msg SET msg = ? WHERE id = ?', 'msg,id', 1),
  ('getApisqlDisabled', 'SELECT COUNT(*) AS n FROM apisql WHERE ENABLE <= 0', '', 0);
