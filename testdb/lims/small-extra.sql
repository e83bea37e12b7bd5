-- Hand-made edge cases of the small set (2026-01-05 .. 2026-01-11), the
-- same text for PostgreSQL and SQLite. Sample ids end in 9xx so that they
-- never meet a generated one.
insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, samplestudy, matrix,
                    dateupdated, datecompleted) values
-- updated exactly at the start of the range (included) and exactly at its end (excluded)
('QC-260105-901',  '2026-01-04 21:00:00', null, 'LAB-QC', 'QC', 'QC', 'REAGENT WATER',
                   '2026-01-05 00:00:00', '2026-01-05 00:00:00'),
('QC-260111-902',  '2026-01-11 21:00:00', null, 'LAB-QC', 'QC', 'QC', 'REAGENT WATER',
                   '2026-01-12 00:00:00', '2026-01-11 23:59:59'),
-- no sample date: returned by the dateupdated and datecompleted selections, not by "both"
('WTP-260106-903', null, null, 'RAW-WATER', 'ROUTINE', 'PROCESS', 'RAW WATER',
                   '2026-01-06 12:00:00', '2026-01-06 11:30:00'),
-- sample id in lower case: the sample-id prefix WTP- does not match it
('wtp-260107-904', '2026-01-07 09:00:00', null, 'RAW-WATER', 'ROUTINE', 'PROCESS', 'RAW WATER',
                   '2026-01-07 13:00:00', '2026-01-07 12:45:00'),
-- sample id shorter than the prefix WTP-
('W',              '2026-01-07 10:00:00', null, 'RAW-WATER', 'ROUTINE', 'PROCESS', 'RAW WATER',
                   '2026-01-07 14:00:00', '2026-01-07 13:50:00'),
-- no sample type (with SAMPLETYPE as the sample column the first user key is empty)
('WTP-260108-905', '2026-01-08 09:00:00', null, 'RAW-WATER', null, 'PROCESS', 'RAW WATER',
                   '2026-01-08 15:00:00', '2026-01-08 14:40:00'),
-- location and test in other letter case
('WTP-260108-906', '2026-01-08 11:00:00', null, 'Finished', 'ROUTINE', 'COMPLIANCE', 'DRINKING WATER',
                   '2026-01-08 13:00:00', '2026-01-08 12:50:00'),
-- symbol and text results on the wastewater side
('WW-260109-907',  '2026-01-09 00:00:00', '1899-12-30 08:00:00', 'EFFLUENT', 'GRAB', 'PERMIT', 'WASTEWATER',
                   '2026-01-10 09:00:00', '2026-01-10 08:30:00'),
('WW-260109-908',  '2026-01-09 00:00:00', '1899-12-30 08:15:00', 'INFLUENT', 'GRAB', 'PERMIT', 'WASTEWATER',
                   '2026-01-10 09:10:00', null);

insert into sampleanalysis (sampleid, analysisid, result, signfield) values
('QC-260105-901',  'PH',       '7.00', null),
('QC-260111-902',  'PH',       '7.01', null),
('WTP-260106-903', 'PH',       '7.41', null),
('WTP-260106-903', 'TEMP',     '3.2',  null),
('wtp-260107-904', 'PH',       '7.55', null),
('wtp-260107-904', 'ALK',      '84.125', null),
('wtp-260107-904', 'COND',     '',     null),
('W',              'TEMP',     '4.1',  null),
('WTP-260108-905', 'PH',       '7.62', null),
('WTP-260108-905', 'TURB',     '0.10', '<'),
('WTP-260108-906', 'ph',       '7.71', null),
('WW-260109-907',  'BOD',      'ND',   null),
('WW-260109-907',  'TSS',      '12',   '~'),
('WW-260109-907',  'ECOLI',    'TNTC', null),
('WW-260109-907',  'CL2',      'NS',   null),
('WW-260109-908',  'BOD',      '600',  '>'),
('WW-260109-908',  'TSS',      'see note', null),
('WW-260109-908',  'TEMP',     null,   null);
