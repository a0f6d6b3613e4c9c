-- The demo music store that `make run PROGRAM=morvick` starts on when the repository root
-- holds no harrowel.db. Every name and date is made up for this repository.
-- morvick needs artist 231 to exist once and artist 277 to be absent; artistid is the
-- key, so a second run fails on the artist that the first one inserted.
CREATE TABLE artists (
  artistid INTEGER PRIMARY KEY NOT NULL,
  name NVARCHAR(120)
);

CREATE TABLE employees (
  employeeid INTEGER PRIMARY KEY NOT NULL,
  lastname NVARCHAR(20) NOT NULL,
  firstname NVARCHAR(20) NOT NULL,
  title NVARCHAR(30),
  birthdate DATETIME,
  hiredate DATETIME
);

INSERT INTO artists VALUES
  (1, 'Amberline Quartet'),
  (2, 'Brisk Harbour'),
  (3, 'Cello & Slate'),
  (4, 'Dunmere Choir'),
  (5, 'Elska Thorne'),
  (6, 'Fennick Row'),
  (7, 'Glass Orchard'),
  (8, 'Halvard Ensemble'),
  (9, 'Iris Kettleby'),
  (10, 'Juniper Static'),
  (11, 'Nils "Patch" Ardent'),
  (12, 'Zélie Ombrage'),
  (231, 'Morrow Tidewell');

-- Two employees share the earliest birth date, so morvick prints both.
INSERT INTO employees VALUES
  (1, 'Harlow', 'Petra', 'Store Manager', '1968-03-14 00:00:00', '2019-02-01 00:00:00'),
  (2, 'Quennell', 'Idris', 'Sales Lead', '1961-04-09 00:00:00', '2019-02-01 00:00:00'),
  (3, 'Maddox', 'Sunniva', 'Buyer', '1961-04-09 00:00:00', '2020-08-17 00:00:00'),
  (4, 'Trevane', 'Lio', 'Sales Clerk', '1990-11-23 00:00:00', '2022-05-09 00:00:00'),
  (5, 'Castell', 'Wren', 'Stock Clerk', '1985-07-02 00:00:00', '2021-01-11 00:00:00'),
  (6, 'Ashby', 'Oren', 'Sales Clerk', '1979-01-30 00:00:00', '2023-10-02 00:00:00');
