-- The scale farm of the chart benchmark (farm 1, the year 2023), made by the
-- database itself in a few seconds: 50 pens, 10 formulas, 20 trips a day
-- (7,300 downloaded plans), 8 loading and 8 executed loading lines a trip
-- (58,400 each), 5 unloading lines a trip (36,500), a daily demand row and a
-- leftover per pen and day, weekly milk and dry-matter records per pen,
-- 20 feeds with prices and a daily copy of every formula (one premix line).
-- Trip t (0..19) carries formula t % 10 in shift t / 10 + 1 to the five pens
-- of that formula (pen p has formula p % 10). Numbers vary by fixed formulas,
-- so every run makes the same farm. @scale_days (365 when not set) gives
-- fewer days from 2023-01-01 for a sample.
SET @scale_days = IFNULL(@scale_days, 365);
SET SESSION max_recursive_iterations = 100000;
DELETE FROM downloadedplan WHERE pastureid = 1;
DELETE FROM downloadplandtl1 WHERE pastureid = 1;
DELETE FROM downloadplandtl1_exec WHERE pastureid = 1;
DELETE FROM downloadplandtl2 WHERE pastureid = 1;
DELETE FROM feedpdate WHERE pastureid = 1;
DELETE FROM barmilk WHERE pastureid = 1;
DELETE FROM ftdry WHERE pastureid = 1;
DELETE FROM barfeedremain WHERE pastureid = 1;
DELETE FROM feed WHERE pastureid = 1;
DELETE FROM ftdetaildate WHERE pastureid = 1;

CREATE TEMPORARY TABLE scale_n (i INT NOT NULL PRIMARY KEY);
INSERT INTO scale_n WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < GREATEST(@scale_days * 20, 100) - 1)
SELECT i FROM n;

START TRANSACTION;

-- Plan id d * 20 + t + 1 for day d (0..364) and trip t.
INSERT INTO downloadedplan (id, pid, pastureid, mydate, projname, tempid, templetname, tversion, tmrtname, times,
                            sort, lweight, iweight, intime, lpplantype)
SELECT n.i + 1, n.i % 20 + 1, 1, '2023-01-01' + INTERVAL n.i DIV 20 DAY, CONCAT('Trip', LPAD(n.i % 20, 2, '0')),
       100 + n.i % 10, CONCAT('F', n.i % 10), 1, CONCAT('TMR', n.i % 4 + 1), n.i % 20 DIV 10 + 1, n.i % 20,
       4000, 3800 + (n.i * 37) % 400,
       '2023-01-01 05:00:00' + INTERVAL n.i DIV 20 DAY + INTERVAL (n.i % 20) * 40 MINUTE,
       ELT(n.i % 20 % 4 + 1, 0, 1, 2, 5)
FROM scale_n n WHERE n.i < @scale_days * 20;

-- Loading lines k (0..7) of each plan, planned and executed; one in 50
-- executions far off its plan (cancelled), button 1 automatic, 2 and 3 manual.
INSERT INTO downloadplandtl1 (pid, pastureid, type, sort, fid, fname, lweight, actualweightminus, feedallowratio)
SELECT p.id, 1, 0, k.i, k.i + 1, CONCAT('feed', k.i + 1), 100 + k.i * 50,
       100 + k.i * 50 + (p.id * 7 + k.i * 13) % 21 - 10, 5
FROM downloadedplan p JOIN scale_n k ON k.i < 8 WHERE p.pastureid = 1;

INSERT INTO downloadplandtl1_exec (id, pid, pastureid, date, type, fname, lweight, actualweightminus,
                                   feedallowratio, buttontype, intime)
SELECT p.id * 8 + k.i, p.id, 1, p.mydate, 0, CONCAT('feed', k.i + 1), 100 + k.i * 50,
       IF((p.id + k.i) % 50 = 0, 900 + k.i * 50, 100 + k.i * 50 + (p.id * 7 + k.i * 13) % 21 - 10), 5,
       (p.id + k.i) % 3 + 1, p.intime + INTERVAL (k.i + 1) * 3 MINUTE
FROM downloadedplan p JOIN scale_n k ON k.i < 8 WHERE p.pastureid = 1;

-- Unloading lines j (0..4): pen 1000 + formula + 10 j.
INSERT INTO downloadplandtl2 (pid, pastureid, type, fbarid, fname, date, sort, lweight, actualweightminus, intime,
                              cowclassid)
SELECT p.id, 1, 0, 1000 + p.tempid - 100 + 10 * j.i, CONCAT('P', LPAD(p.tempid - 100 + 10 * j.i, 2, '0')),
       p.mydate, j.i, 700, 700 + (p.id * 11 + j.i * 17) % 41 - 20, p.intime + INTERVAL 30 + j.i * 4 MINUTE, j.i % 2
FROM downloadedplan p JOIN scale_n j ON j.i < 5 WHERE p.pastureid = 1;

-- A daily demand row and a leftover per pen and day.
INSERT INTO feedpdate (id, pastureid, date, barid, barname, ftid, ftname, ccount)
SELECT n.i + 1, 1, '2023-01-01' + INTERVAL n.i DIV 50 DAY, 1000 + n.i % 50, CONCAT('P', LPAD(n.i % 50, 2, '0')),
       100 + n.i % 10, CONCAT('F', n.i % 10), 80 + n.i % 50 + (n.i DIV 50) % 7
FROM (SELECT a.i * 10 + b.i AS i FROM scale_n a JOIN scale_n b ON b.i < 10 WHERE a.i < @scale_days * 5) n;

INSERT INTO barfeedremain (pastureid, barid, remaindate, remain)
SELECT 1, barid, date, 20 + (id * 13) % 30 FROM feedpdate WHERE pastureid = 1;

-- Weekly milk and dry-matter records per pen, the first a week before the
-- year; the pens of formula 9 hold dry cows.
INSERT INTO barmilk (pastureid, barid, productdate, product, cowsum, bigcowclass, cowclass)
SELECT 1, 1000 + p.i, '2022-12-25' + INTERVAL w.i * 7 DAY, 25 + p.i % 10 + w.i % 5, 80 + p.i,
       IF(p.i % 10 = 9, '干奶牛', '泌乳牛'), CONCAT('class', p.i % 5)
FROM scale_n p JOIN scale_n w ON w.i < @scale_days DIV 7 + 2 WHERE p.i < 50;

INSERT INTO ftdry (pastureid, barid, times, operatetime, actweight)
SELECT 1, 1000 + p.i, 1, '2022-12-26' + INTERVAL w.i * 7 DAY, 0.45 + (p.i % 10) / 100 + (w.i % 3) / 100
FROM scale_n p JOIN scale_n w ON w.i < @scale_days DIV 7 + 2 WHERE p.i < 50;

-- Feeds 1..20 with prices; a daily copy of every formula at version 1 (line
-- 7 of formula 100 the premix 200) and of the premix at versions 1 and 2.
INSERT INTO feed (id, pastureid, fname, uprice)
SELECT i + 1, 1, CONCAT('feed', i + 1), 1 + i / 10 FROM scale_n WHERE i < 20;

INSERT INTO ftdetaildate (pastureid, date, ftid, version, fid, fweight, preftid)
SELECT 1, '2023-01-01' + INTERVAL d.i DAY, 100 + f.i, 1, k.i + 1 + f.i % 3, 100 + k.i * 50,
       IF(f.i = 0 AND k.i = 7, 200, 0)
FROM scale_n d JOIN scale_n f ON f.i < 10 JOIN scale_n k ON k.i < 8 WHERE d.i < @scale_days;

INSERT INTO ftdetaildate (pastureid, date, ftid, version, fid, fweight, preftid)
SELECT 1, '2023-01-01' + INTERVAL d.i DAY, 200, v.i + 1, 15 + k.i + v.i, 10, 0
FROM scale_n d JOIN scale_n v ON v.i < 2 JOIN scale_n k ON k.i < 2 WHERE d.i < @scale_days;

COMMIT;
DROP TEMPORARY TABLE scale_n;
ANALYZE TABLE downloadedplan, downloadplandtl1, downloadplandtl1_exec, downloadplandtl2, feedpdate, barmilk, ftdry,
              barfeedremain, feed, ftdetaildate;
