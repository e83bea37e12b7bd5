-- The program's root-schema statements, run as written (inside a transaction
-- that is rolled back). Only that they run matters here; ON_ERROR_STOP stops
-- at the first one that does not.
\set QUIET on
\o /dev/null
select filename, directory from facility order by lower(filename);
Select audituser, audittimestamp, name,description,enabled,override_audituser,collector_dateadjust, collector_keltimezoneid from g2_server where interface_id=1;
select bias_standard, bias_daylight , start_standard, start_daylight from keltimezone_bias where keltimezoneid = 1 and yearid=2026;
Select upper(filename),name from Facility order by upper(filename);
Select upper(filename),name from Facility where upper(filename) = 'WTP1' order by upper(filename);
SELECT * FROM SYMBOLS ORDER BY ID;
SELECT * from "SETTINGS" where Setting like 'LBXREF%';
select lu_version from g2_server where interface_id=1;
select * from "USER" WHERE USERNAME='ADMIN';
Select LOCATION,LOCID,PARENTID FROM LOCATION WHERE LOCID=4;
Select Filename,lastrun from g2_server_run where interface_id = 1;
Select AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,NetUser,IP,LOCALPATH from g2_server_run where interface_id = 1 and filename='WTP1';
insert into g2_server_run (AUDITUSER,AUDITTIMESTAMP,interface_id,FileName,LASTRUN,WorkStation,NetUser,IP,LOCALPATH) values ('VIA_M70436', :now, 1, 'WWTP1', :now, 'WS', 'NU', '10.0.0.1', '/opt') returning id;
Select AUDITUSER, FILENAME, LASTRUN, WORKSTATION, NETUSER, IP, LOCALPATH from g2_server_run where interface_id = 1 and filename='WTP1';
Select INTERFACE_ID, FILENAME, LASTRUN from g2_server_run where interface_id = 1 and filename='WTP1';
select * from CALCQUEUE where ID=0;
insert into calcqueue (status, vlist, datestart, dateend, facility, audituser) values (0, '', :now, :now, 'WTP1', 'VIA_M70436') returning id;
select interface_id, name, lu_version from g2_server where lu_id=70436 order by lower(name);
SELECT TIMEZONENAME FROM KELTIMEZONE WHERE  (KELTIMEZONEID = '1');
select count(id) from approvalini;
select varnum,name,locid,vartype,units,decplaces,description,lims_loc,lims_test,lims_ud1,lims_ud2,lims_ud3 from vardesc where varid=1001;
Select lu_ID from G2_SERVER_LU where LU_ID = '70436' and LU_LOCALE_ID = '1033' and LU_Version = '8.0.2';
SELECT * FROM FILES WHERE DIRNAME='70436-1033-8.0.2' AND FILENAME='help.chm';
insert into files (dirname, filename, audituser, audittimestamp, filedata) values ('70436-1033-8.0.2', 'help.chm', 'DUVADI', :now, '\x0001'::bytea) returning id;
insert into g2_Server_LU(LU_ID, LU_VERSION, LU_LOCALE_ID, QUICK_DESC, COLLECTOR_CONTEXT, COLLECTOR_TYPE, COLLECTOR_COM, BROWSER_IMPLEMENTED, CHM_FILE_ID, UD_REQ1, UD_REQ2, UD_REQ3, UD_REQ4, UD_REQ5, UD_CAPTION1, UD_CAPTION2, UD_CAPTION3, UD_CAPTION4, UD_CAPTION5, BROWSER_PLUGIN_FILE_ID, BROWSER_CHM_ARTICLE_ID, BROWSER_REQ1, BROWSER_REQ2, BROWSER_REQ3, BROWSER_REQ4, BROWSER_REQ5, BROWSER_CAPTION1, BROWSER_CAPTION2, BROWSER_CAPTION3, BROWSER_CAPTION4, BROWSER_CAPTION5, COLLECTOR_DATEADJUST_IMP, COLLECTOR_DATEADJUST_CAPTION) values ('70436', '8.0.2', '1033', 'LIMS', 'SERVER', 'LIMS', 'Lims.Collector', '-1', '1', '-1', '0', '0', '0', '0', 'Sample study', null, null, null, null, '2', 'lims-help', '0', '0', '0', '0', '0', null, null, null, null, null, -1, '');
insert into g2_LU_F_LU(LU_ID, LU_VERSION, LU_LOCALE_ID, KEYVALUE, CURVALUE, KEY_DESC) values ('70436', '8.0.2', '1033', 'SUPPORTS_UTC', 'TRUE', 'desc');
SELECT * FROM g2_lu_f_lu WHERE KEYVALUE='SUPPORTS_UTC';
delete from g2_server_lu where lu_id = '70436' and lu_locale_id = '1033' and lu_version = '8.0.2';
delete from g2_lu_f_lu where lu_id = '70436' and lu_locale_id = '1033' and lu_version = '8.0.2';
delete from files where ID = '1';
\o
