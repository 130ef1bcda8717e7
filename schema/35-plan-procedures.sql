-- Procedures that carry changed pen weights into the trip lines. The pulls
-- from the outside service call them inside their own transaction, so they
-- neither commit nor return result sets.
--
-- A half of a demand row (main: fttype 1, supplement: fttype 0) is matched
-- only with lines of its own type in trips of its shift. Without the weights
-- before the change, a half follows its new demand like this:
--   over-planned (demand below the used weight): the first line that holds
--   weight gives back the excess, never going below 0;
--   open demand of at least 0.005 kg on a half already in the plan (used
--   weight above 0): the first line whose trip has room takes as much as fits;
--   a half not in the plan stays open for the user to distribute.
-- One line per half moves; the used weight is booked with the line's type.

DROP PROCEDURE IF EXISTS tmrMovePenHalf;
DROP PROCEDURE IF EXISTS updateLPPbyFPChange;
DROP PROCEDURE IF EXISTS updateFPbyFTChange;

DELIMITER //

CREATE PROCEDURE tmrMovePenHalf(IN pFarm BIGINT, IN pFpdid BIGINT, IN pTimes INT, IN pType INT)
MODIFIES SQL DATA
BEGIN
  DECLARE vDemand DOUBLE;
  DECLARE vUsed DOUBLE;
  DECLARE vLeft DOUBLE;
  DECLARE vTotal DOUBLE;
  DECLARE vLweight DOUBLE;
  DECLARE vMax DOUBLE;
  DECLARE vChange DOUBLE DEFAULT 0;
  DECLARE vLine BIGINT DEFAULT NULL;

  SET vDemand = IFNULL((SELECT IF(pType = 1, ROUND((1 - ptsrate) * weight, 2), ROUND(ptsrate * weight, 2))
                        FROM fpdetail WHERE pastureid = pFarm AND id = pFpdid), 0);
  SET vUsed = IFNULL((SELECT IF(pType = 1, ptuse, ptsuse) FROM fpdetail WHERE pastureid = pFarm AND id = pFpdid), 0);
  SET vLeft = vDemand - vUsed;
  SET vTotal = IFNULL((SELECT SUM(l.lweight) FROM lpplan t JOIN lpplandtl1 l ON l.lppid = t.id
                       WHERE l.fpdid = pFpdid AND l.fttype = pType AND l.pastureid = pFarm
                         AND t.pastureid = pFarm AND t.times = pTimes), 0);

  IF vLeft < 0 THEN
    SET vLine = (SELECT l.id FROM lpplan t JOIN lpplandtl1 l ON l.lppid = t.id
                 WHERE l.fpdid = pFpdid AND l.fttype = pType AND l.pastureid = pFarm
                   AND t.pastureid = pFarm AND t.times = pTimes AND l.lweight <> 0
                 ORDER BY t.sort DESC, t.id DESC, l.sort, l.id LIMIT 1);
    IF vLine IS NOT NULL THEN
      SET vLweight = IFNULL((SELECT lweight FROM lpplandtl1 WHERE id = vLine), 0);
      SET vChange = GREATEST(vLeft, -vLweight);
    END IF;
  ELSEIF vLeft >= 0.005 AND vUsed > 0 THEN
    SET vLine = (SELECT l.id FROM lpplan t JOIN lpplandtl1 l ON l.lppid = t.id
                 WHERE l.fpdid = pFpdid AND l.fttype = pType AND l.pastureid = pFarm
                   AND t.pastureid = pFarm AND t.times = pTimes AND t.maxweight > vTotal
                 ORDER BY t.sort DESC, t.id DESC, l.sort, l.id LIMIT 1);
    IF vLine IS NOT NULL THEN
      SET vLweight = IFNULL((SELECT lweight FROM lpplandtl1 WHERE id = vLine), 0);
      SET vMax = (SELECT t.maxweight FROM lpplan t JOIN lpplandtl1 l ON l.lppid = t.id WHERE l.id = vLine);
      SET vChange = GREATEST(LEAST(vLeft, vMax - vTotal), -vLweight);
    END IF;
  END IF;

  IF vLine IS NOT NULL AND vChange <> 0 THEN
    UPDATE lpplandtl1 SET lweight = lweight + vChange WHERE id = vLine AND pastureid = pFarm;
    UPDATE fpdetail
       SET ptuse = IF(pType = 1, GREATEST(ptuse + vChange, 0), ptuse),
           ptsuse = IF(pType = 0, GREATEST(ptsuse + vChange, 0), ptsuse)
     WHERE pastureid = pFarm AND id = pFpdid;
  END IF;
END//

CREATE PROCEDURE updateLPPbyFPChange(IN pBarid BIGINT, IN pPastureid BIGINT)
MODIFIES SQL DATA
BEGIN
  DECLARE vDone INT DEFAULT 0;
  DECLARE vFpdid BIGINT;
  DECLARE vTimes INT;
  DECLARE cRows CURSOR FOR
    SELECT id, times FROM fpdetail WHERE pastureid = pPastureid AND barid = pBarid ORDER BY times, id;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET vDone = 1;

  OPEN cRows;
  rows_loop: LOOP
    FETCH cRows INTO vFpdid, vTimes;
    IF vDone = 1 THEN
      LEAVE rows_loop;
    END IF;
    -- Main half before the supplement.
    CALL tmrMovePenHalf(pPastureid, vFpdid, vTimes, 1);
    CALL tmrMovePenHalf(pPastureid, vFpdid, vTimes, 0);
    SET vDone = 0;
  END LOOP;
  CLOSE cRows;
END//

CREATE PROCEDURE updateFPbyFTChange(IN pFtid BIGINT, IN pPastureid BIGINT, IN pFttype INT)
MODIFIES SQL DATA
BEGIN
  DECLARE vDone INT DEFAULT 0;
  DECLARE vPen BIGINT;
  DECLARE vBarid BIGINT;
  DECLARE vRatio DOUBLE;
  DECLARE vCount DOUBLE;
  DECLARE vLock INT;
  DECLARE vBase DOUBLE;
  DECLARE cPens CURSOR FOR
    SELECT id, barid, ccountratio, ccount FROM feedp
     WHERE pastureid = pPastureid AND IF(pFttype = 0, ptsfid, ftid) = pFtid
     ORDER BY barid, id;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET vDone = 1;

  -- No such row counts as locked head counts.
  SET vLock = (SELECT inforvalue FROM sysopt WHERE pastureid = pPastureid AND inforname = 'isLockCount' LIMIT 1);

  OPEN cPens;
  pens_loop: LOOP
    FETCH cPens INTO vPen, vBarid, vRatio, vCount;
    IF vDone = 1 THEN
      LEAVE pens_loop;
    END IF;
    IF vLock = 0 THEN
      SET vBase = IFNULL((SELECT SUM(fweight) FROM ftdetail WHERE pastureid = pPastureid AND ftid = pFtid), 0) * vRatio;
    ELSE
      SET vBase = IFNULL((SELECT SUM(fweight) FROM ftdetail
                          WHERE pastureid = pPastureid AND ftid = pFtid AND islockcount = 0), 0) * vRatio
                + IFNULL((SELECT SUM(fweight) FROM ftdetail
                          WHERE pastureid = pPastureid AND ftid = pFtid AND islockcount = 1), 0) * vCount;
    END IF;
    SET vBase = IFNULL(vBase, 0);
    IF pFttype = 0 THEN
      UPDATE feedp SET supplyweight = vBase, feedweight = IFNULL(ftweight, 0) + vBase WHERE id = vPen;
    ELSE
      UPDATE feedp SET ftweight = vBase, feedweight = vBase + IFNULL(supplyweight, 0) WHERE id = vPen;
    END IF;
    UPDATE fpdetail d JOIN feedp f ON f.id = vPen
       SET d.weight = f.feedweight * d.tratio / 100,
           d.ptsrate = IF(f.feedweight = 0, 0, f.supplyweight / f.feedweight)
     WHERE d.pastureid = pPastureid AND d.barid = vBarid;
    CALL updateLPPbyFPChange(vBarid, pPastureid);
    SET vDone = 0;
  END LOOP;
  CLOSE cPens;
END//

DELIMITER ;
