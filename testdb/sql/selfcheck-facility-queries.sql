-- The program's facility statements, run as written (inside a transaction
-- that is rolled back). psql variables :day and :time are date literals of
-- the layout (SQL Server text or Oracle TO_DATE).
\o /dev/null
Select Varid from Vardesc where G2_Interface_ID = 1 and G2_Enabled = -1 order by varid;
select varid,varnum,name,vartype,units,decplaces,description,SOURCE_CNN_APPROVAL,lims_loc,lims_test,lims_ud1,lims_ud2,lims_ud3,allowsymbol,limit_to_list,list from vardesc where varid=1001;
select symbolrule1,symbolrule2,symbolrule3,symbolrule4,symbolrule5,symbolrule6,symbolrule7,symbolrule8,symbolrule9,symbolrule10,symbolfactor1,symbolfactor2,symbolfactor3,symbolfactor4,symbolfactor5,symbolfactor6,symbolfactor7,symbolfactor8,symbolfactor9,symbolfactor10 from vardesc where varid=1001;
select varnum,name,locid,vartype,units,decplaces,description,lims_loc,lims_test,lims_ud1,lims_ud2,lims_ud3 from vardesc where varid=1001;
SELECT * from "SETTINGS" where Setting like 'LBXREF%';
Select curvalue from Settings Where Setting = 'LockDate';
select count(id) from approvalini;
select * from DATADDH_I where varid=1003 and datestamp=:day;
insert into DATADDH_I (datestamp, varid, audituser, audittimestamp, sampleid, analyst) values (:day, 1003, 'VIA_M70436', :day, 'S-1', null);
update DATATBL_I set sampleid = 'S-2' where varid=1001 and datestamp=:day;
select * from logbookentries where lbid=-1;
select id from logbook where id=1;
insert into logbookentries (lbid, comment, timestamp, datestamp, audituser, audittimestamp) values (1, 'c', :time, :day, 'VIA_M70436', :day) returning id;
Select * from LogBookEntries WHERE LBID = 1 AND DATESTAMP= :day and TimeStamp = :time;
\o
\set ON_ERROR_STOP on
-- Divides by zero unless exactly one entry is found.
select 1 / (case when count(*) = 1 then 1 else 0 end) as logbook_entry_found
  from LogBookEntries WHERE LBID = 1 AND DATESTAMP= :day and TimeStamp = :time \g /dev/null
