-- Root seed. psql variable :datasource is the "host,port" text of the
-- running cluster (used as facility data sources).
\ir target-vardesc-seed.sql

insert into facility (filename, directory, name) values
    ('WTP1',  :'datasource',               'North Water Treatment Plant'),
    ('WWTP1', '  ' || :'datasource' || ' ', 'East Wastewater Treatment Plant'),
    ('DIST1', null,                        'Distribution System');

insert into vardesc (filename, varid, varnum, name, vartype, units, decplaces, description,
                     source_cnn_approval, locid, lims_loc, lims_test, lims_ud1, lims_ud2, lims_ud3,
                     allowsymbol, limit_to_list, list, g2_interface_id, g2_enabled)
select filename, varid, varnum, name, vartype, units, decplaces, description,
       source_cnn_approval, locid, lims_loc, lims_test, lims_ud1, lims_ud2, lims_ud3,
       allowsymbol, limit_to_list, list, g2_interface_id, g2_enabled
  from seed_vardesc;

-- Time zones; bias rows for 2000-2040 follow the zones' current rules.
insert into keltimezone values
    (1, 'Eastern Standard Time'),
    (2, 'UTC'),
    (3, 'Central Europe Standard Time');

insert into keltimezone_bias (keltimezoneid, yearid, bias_standard, bias_daylight, start_standard, start_daylight)
select 1, y, 300, 240,
       -- first Sunday of November, 02:00
       make_date(y, 11, 1) + ((7 - extract(dow from make_date(y, 11, 1))::int) % 7) + time '02:00',
       -- second Sunday of March, 02:00
       make_date(y, 3, 8) + ((7 - extract(dow from make_date(y, 3, 8))::int) % 7) + time '02:00'
  from generate_series(2000, 2040) y
union all
select 2, y, 0, 0, null, null
  from generate_series(2000, 2040) y
union all
select 3, y, -60, -120,
       -- last Sunday of October, 03:00
       make_date(y, 10, 31) - (extract(dow from make_date(y, 10, 31))::int) + time '03:00',
       -- last Sunday of March, 02:00
       make_date(y, 3, 31) - (extract(dow from make_date(y, 3, 31))::int) + time '02:00'
  from generate_series(2000, 2040) y;

-- Collectors of this interface (lu_id 70436) and one of another kind.
insert into g2_server (interface_id, lu_id, lu_version, name, description, enabled, override_audituser,
                       collector_dateadjust, collector_keltimezoneid, audituser, audittimestamp) values
    (1, 70436, '8.0.2', 'LIMS Import - Lab',          'Main laboratory LIMS',       -1, null,           0, 1, 'ADMIN',  '2024-01-10 08:00:00'),
    (2, 70436, '8.0.2', 'LIMS Import - Old Lab',      'Retired laboratory LIMS',     0, null,           0, 3, 'JSMITH', '2024-03-01 09:15:00'),
    (3, 70436, '7.9.0', 'LIMS Import - Contract Lab', 'Contract laboratory LIMS',   -1, 'CONTRACT_LAB', 0, 2, 'ADMIN',  '2024-02-05 14:30:00'),
    (4, 50001, '3.1.0', 'SCADA Historian',            'Another kind of collector',  -1, null,           0, 1, 'ADMIN',  '2023-11-20 10:00:00'),
    (5, 70436, '',      'lims import - spare',        'No version recorded',        -1, null,           0, 1, 'ADMIN',  '2024-04-01 12:00:00');
alter table g2_server alter column interface_id restart with 101;

insert into g2_server_run (interface_id, filename, lastrun, workstation, netuser, ip, localpath, audituser, audittimestamp)
values (1, 'WTP1', '2024-06-01 10:30:00', 'LABSRV01', 'svc_lims', '10.0.0.15', 'C:\Norvik\LIMS', 'VIA_M70436', '2024-06-01 10:31:02');

insert into g2_server_lu (lu_id, lu_version, lu_locale_id, quick_desc, collector_context, collector_type,
                          collector_com, browser_implemented, collector_dateadjust_imp, collector_dateadjust_caption)
values ('50001', '3.1.0', '1033', 'SCADA Historian', 'SERVER', 'HISTORIAN', 'Historian.Collector', 0, 0, '');
insert into g2_lu_f_lu (lu_id, lu_version, lu_locale_id, keyvalue, curvalue, key_desc)
values ('50001', '3.1.0', '1033', 'SUPPORTS_UTC', 'TRUE', 'Collector writes UTC time stamps');

-- Site symbols: positions follow id order, rows without a symbol are passed over.
insert into symbols (id, symbol, allownumeric) values
    (1, '<',    -1),
    (2, '>',    -1),
    (3, 'ND',    0),
    (4, 'TNTC',  0),
    (5, 'NS',    0),
    (6, null,    0),
    (7, '~',    -1);

insert into settings (setting, curvalue, description) values
    ('SiteName', 'Norvik Test Utility', 'Shown in clients');

insert into approvalini (id, name, description) values
    (0, 'None',     'Not reviewed'),
    (1, 'Entered',  'Entered by an interface or operator'),
    (2, 'Reviewed', 'Reviewed by a supervisor'),
    (3, 'Approved', 'Approved for reporting');

-- Users. Stored passwords: two filler characters, the password reversed with
-- each character shifted down by 27 plus its position, three filler characters.
insert into "USER" (username, password, usertype, fullname)
select u.username,
       'Zq' || (select string_agg(chr(ascii(substr(u.clear, k, 1)) - 27 - k), '' order by k desc)
                  from generate_series(1, length(u.clear)) k) || 'x7w',
       u.usertype, u.fullname
  from (values ('ADMIN',    'tessera',  'Super', 'Site Administrator'),
               ('OPERATOR', 'shiftone', 'User',  'Shift Operator')) u(username, clear, usertype, fullname);

insert into location (locid, location, parentid) values
    (1,  'North WTP',        null),
    (2,  'Raw Water Intake', 1),
    (3,  'Filtration',       1),
    (4,  'Clearwell',        3),
    (10, 'East WWTP',        null),
    (11, 'Headworks',        10),
    (12, 'Outfall',          10);
