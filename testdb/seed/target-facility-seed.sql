-- Seed of one facility. psql variable :facility is its upper-case file name.
\ir target-vardesc-seed.sql

insert into vardesc (varid, varnum, name, vartype, units, decplaces, description,
                     source_cnn_approval, locid, lims_loc, lims_test, lims_ud1, lims_ud2, lims_ud3,
                     allowsymbol, limit_to_list, list, g2_interface_id, g2_enabled)
select varid, varnum, name, vartype, units, decplaces, description,
       source_cnn_approval, locid, lims_loc, lims_test, lims_ud1, lims_ud2, lims_ud3,
       allowsymbol, limit_to_list, list, g2_interface_id, g2_enabled
  from seed_vardesc
 where filename = :'facility';

-- Symbol rules by site symbol position: '<' half, '>' the number, 'ND' 0,
-- 'TNTC' 9999, 'NS' unset (rule 1), '~' the number times 1.
update vardesc
   set symbolrule1 = 2, symbolfactor1 = 0,
       symbolrule2 = 0, symbolfactor2 = 0,
       symbolrule3 = 4, symbolfactor3 = 0,
       symbolrule4 = 4, symbolfactor4 = 9999,
       symbolrule6 = 3, symbolfactor6 = 1
 where allowsymbol = -1;

insert into approvalini (id, name, description) values
    (0, 'None',     'Not reviewed'),
    (1, 'Entered',  'Entered by an interface or operator'),
    (2, 'Reviewed', 'Reviewed by a supervisor'),
    (3, 'Approved', 'Approved for reporting');

-- Lock dates: WTP1 locked until 2020-01-01, WWTP1 has no row, DIST1 a null one.
insert into settings (setting, curvalue, description)
select s.setting, s.curvalue, s.description
  from (values ('WTP1',  'LockDate', '2020-01-01 00:00:00', 'Data before this date is locked'),
               ('DIST1', 'LockDate', null,                  'Data before this date is locked'),
               ('WTP1',  'LBXREF_1', 'RAW-WATER',           'Logbook 1 cross-reference'),
               ('WTP1',  'LBXREF_2', 'FINISHED\CLB:2',      'Logbook 2 cross-reference (client only)'),
               ('WWTP1', 'LBXREF_1', 'INFLUENT',            'Logbook 1 cross-reference')
       ) s(facility, setting, curvalue, description)
 where s.facility = :'facility';

insert into logbook (id, name, description)
select l.id, l.name, l.description
  from (values ('WTP1',  1, 'Operations', 'Operator logbook'),
               ('WTP1',  2, 'Laboratory', 'Laboratory logbook'),
               ('WWTP1', 1, 'Operations', 'Operator logbook')
       ) l(facility, id, name, description)
 where l.facility = :'facility';
