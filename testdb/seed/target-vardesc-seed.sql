-- Variables of every facility, loaded into a temporary table; the root and
-- facility seeds copy from it (the root gets all, a facility its own).
-- Type codes are single characters; the increment and kind follow from which
-- marker string holds the character:
--   day PCT, 4 hours 4GE, hour HNB, 30 min 3WQ, 15 min FVX, 5 min 5YR,
--   minute 1SA, second 908; parameter P4H3F519, text TEBQXRA8,
--   calculated CGNWVYS0.
create temporary table seed_vardesc (
    filename varchar(50), varid integer, varnum integer, name varchar(100), vartype varchar(10),
    units varchar(30), decplaces smallint, description varchar(255), source_cnn_approval integer,
    locid integer, lims_loc varchar(100), lims_test varchar(255), lims_ud1 varchar(100),
    lims_ud2 varchar(100), lims_ud3 varchar(100), allowsymbol smallint, limit_to_list smallint,
    list varchar(2000), g2_interface_id integer, g2_enabled smallint
);

insert into seed_vardesc values
-- WTP1: parameters, one per increment
('WTP1', 1001, 101, 'Raw Water pH',               'P', 'pH',    2, 'Daily raw water pH',              1, 2, 'RAW-WATER', 'PH',         null, null, null,  0,  0, null, 1, -1),
('WTP1', 1002, 102, 'Raw Water Turbidity',        '4', 'NTU',   2, '4-hourly raw turbidity',          1, 2, 'RAW-WATER', 'TURB',       null, null, null, -1,  0, null, 1, -1),
('WTP1', 1003, 103, 'Finished Water pH',          'H', 'pH',    2, 'Hourly finished water pH',        1, 4, 'FINISHED',  'PH',         null, null, null,  0,  0, null, 1, -1),
('WTP1', 1004, 104, 'Finished Free Chlorine',     '3', 'mg/L',  2, '30-minute free chlorine',         1, 4, 'FINISHED',  'CL2',        null, null, null, -1,  0, null, 1, -1),
('WTP1', 1005, 105, 'Finished Temperature',       'F', 'degC',  1, '15-minute temperature',           1, 4, 'FINISHED',  'TEMP',       null, null, null,  0,  0, null, 1, -1),
('WTP1', 1006, 106, 'Raw Water Temperature',      '5', 'degC',  1, '5-minute raw temperature',        1, 2, 'RAW-WATER', 'TEMP',       null, null, null,  0,  0, null, 1, -1),
('WTP1', 1007, 107, 'Finished Chlorine Online',   '1', 'mg/L',  2, 'Minute chlorine analyser check',  1, 4, 'FINISHED',  'CL2-ONLINE', null, null, null,  0,  0, null, 1, -1),
('WTP1', 1008, 108, 'Raw Conductivity',           '9', 'uS/cm', 0, 'Per-second conductivity',         1, 2, 'RAW-WATER', 'COND',       null, null, null,  0,  0, null, 1, -1),
-- WTP1: text parameters, one per increment
('WTP1', 1011, 111, 'Raw Water Coliform',         'T', null, 9999, 'Daily coliform presence',        1, 2, 'RAW-WATER', 'COLIFORM',   null, null, null,  0, -1, E'ABSENT\tPRESENT', 1, -1),
('WTP1', 1012, 112, 'Finished Odour',             'E', null, 9999, '4-hourly odour note',            1, 4, 'FINISHED',  'ODOUR',      null, null, null,  0,  0, null, 1, -1),
('WTP1', 1013, 113, 'Finished E. coli',           'B', null, 9999, 'Hourly E. coli presence',        1, 4, 'FINISHED',  'ECOLI',      null, null, null,  0, -1, E'Absent\tPresent\tABSENT\t\t', 1, -1),
('WTP1', 1014, 114, 'Finished Appearance',        'Q', null, 9999, '30-minute appearance',           1, 4, 'FINISHED',  'APPEAR',     null, null, null,  0, -1, E'CLEAR\tCLOUDY\tCOLOURED', 1, -1),
('WTP1', 1015, 115, 'Filter Note',                'X', null, 9999, '15-minute filter note',          1, 3, 'FINISHED',  'NOTE',       null, null, null,  0,  0, null, 1, -1),
('WTP1', 1016, 116, 'Raw Colour Note',            'R', null, 9999, '5-minute colour note',           1, 2, 'RAW-WATER', 'COLOUR',     null, null, null,  0,  0, null, 1, -1),
('WTP1', 1017, 117, 'Analyser State',             'A', null, 9999, 'Minute analyser state',          1, 4, 'FINISHED',  'ANSTATE',    null, null, null,  0,  0, null, 1, -1),
('WTP1', 1018, 118, 'Raw Event Text',             '8', null, 9999, 'Per-second event text',          1, 2, 'RAW-WATER', 'EVENT',      null, null, null,  0,  0, null, 1, -1),
-- WTP1: calculated, one per increment (no LIMS keys)
('WTP1', 1021, 121, 'Chlorine Demand',            'C', 'mg/L',  2, 'Daily calculated',               1, 4, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1022, 122, 'Turbidity Removal',          'G', '%',     1, '4-hourly calculated',            1, 3, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1023, 123, 'CT Value',                   'N', 'mg.min/L', 1, 'Hourly calculated',           1, 4, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1024, 124, 'Filter Loading',             'W', 'm/h',   2, '30-minute calculated',           1, 3, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1025, 125, 'Flow Weighted pH',           'V', 'pH',    2, '15-minute calculated',           1, 4, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1026, 126, 'Raw Flow Average',           'Y', 'ML/d',  1, '5-minute calculated',            1, 2, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1027, 127, 'Dose Rate',                  'S', 'kg/h',  2, 'Minute calculated',              1, 4, null, null, null, null, null, 0, 0, null, 1, -1),
('WTP1', 1028, 128, 'Pump Speed',                 '0', '%',     0, 'Per-second calculated',          1, 3, null, null, null, null, null, 0, 0, null, 1, -1),
-- WTP1: special cases
('WTP1', 1031, 131, 'Raw pH/Temp Routine',        'H', null,    2, 'Test list with UD1 and UD2',     1, 2, 'RAW-WATER', 'PH,TEMP',    'ROUTINE', 'WTP-', null, 0, 0, null, 1, -1),
('WTP1', 1032, 132, 'Finished Chlorine (unlinked)', 'P', 'mg/L', 2, 'Link disabled',                  1, 4, 'FINISHED',  'CL2',        null, null, null,  0,  0, null, 1,  0),
('WTP1', 1033, 133, 'Raw TOC',                    'P', 'mg/L',  2, 'Linked to the contract-lab collector', 1, 2, 'RAW-WATER', 'TOC', null, null, null, 0, 0, null, 3, -1),
('WTP1', 1034, 134, 'Finished Fluoride',          'P', 'mg/L', null, 'Null decimals and approval', null, 4, 'FINISHED',  'F',          null, null, null,  0,  0, null, 1, -1),
('WTP1', 1035, 135, 'Raw Alkalinity',             'P', 'mg/L', 9999, 'Decimals as delivered',         3, 2, 'RAW-WATER', 'ALK',        null, null, null,  0,  0, null, 1, -1),
-- WWTP1
('WWTP1', 2001, 201, 'Influent BOD',              'P', 'mg/L',  0, 'Daily influent BOD5',            1, 11, 'INFLUENT', 'BOD',        null, null, null, -1,  0, null, 1, -1),
('WWTP1', 2002, 202, 'Effluent BOD',              'P', 'mg/L',  1, 'Daily effluent BOD5',            1, 12, 'EFFLUENT', 'BOD',        null, null, null, -1,  0, null, 1, -1),
('WWTP1', 2003, 203, 'Influent TSS',              'P', 'mg/L',  0, 'Daily influent TSS',             1, 11, 'INFLUENT', 'TSS',        null, null, null,  0,  0, null, 1, -1),
('WWTP1', 2004, 204, 'Effluent TSS',              'P', 'mg/L',  1, 'Daily effluent TSS',             1, 12, 'EFFLUENT', 'TSS',        null, null, null, -1,  0, null, 1, -1),
('WWTP1', 2005, 205, 'Effluent pH',               'H', 'pH',    2, 'Hourly effluent pH',             1, 12, 'EFFLUENT', 'PH',         null, null, null,  0,  0, null, 1, -1),
('WWTP1', 2006, 206, 'Effluent E. coli',          'P', 'MPN/100mL', 0, 'Daily effluent E. coli',     2, 12, 'EFFLUENT', 'ECOLI',      null, null, null, -1,  0, null, 1, -1),
('WWTP1', 2007, 207, 'Effluent E. coli Result',   'T', null, 9999, 'Daily E. coli remark',           1, 12, 'EFFLUENT', 'ECOLI',      null, null, null,  0,  0, null, 1, -1),
('WWTP1', 2008, 208, 'Influent Temperature',      '4', 'degC',  1, '4-hourly influent temperature',  1, 11, 'INFLUENT', 'TEMP',       null, null, null,  0,  0, null, 1, -1),
('WWTP1', 2009, 209, 'Effluent Chlorine Residual', '3', 'mg/L', 2, '30-minute chlorine residual',    1, 12, 'EFFLUENT', 'CL2',        null, null, null,  0,  0, null, 1, -1),
('WWTP1', 2010, 210, 'Effluent BOD (unlinked)',   'P', 'mg/L',  1, 'Link disabled',                  1, 12, 'EFFLUENT', 'BOD',        null, null, null,  0,  0, null, 1,  0),
-- DIST1: nothing enabled for collector 1
('DIST1', 3001, 301, 'Tap pH',                    'P', 'pH',    2, 'Old lab collector',              1, null, 'DIST-TAP', 'PH',       null, null, null,  0,  0, null, 2, -1),
('DIST1', 3002, 302, 'Tap Chlorine',              'P', 'mg/L',  2, 'Link disabled',                  1, null, 'DIST-TAP', 'CL2',      null, null, null,  0,  0, null, 1,  0),
('DIST1', 3003, 303, 'Tap Coliform',              'T', null, 9999, 'Old lab collector',              1, null, 'DIST-TAP', 'COLIFORM', null, null, null,  0, -1, E'ABSENT\tPRESENT', 2, -1);
