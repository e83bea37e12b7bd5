-- LIMS source tables (PostgreSQL). Only the columns the importer reads.
-- Loaded into the public schema of database "LIMS" (SQL Server-type source)
-- and into schema lims of database ORCL (Oracle-type source, owner prefix
-- LIMS.). Date-times are timestamps, so both the SQL Server text literals
-- ('2026-01-05 00:00:00') and orafce's TO_DATE(...) compare as date-times.
-- sampletime holds a time of day on 1899-12-30; only its time part counts.
create table sample (
    sampleid      varchar(40) primary key,
    sampledate    timestamp(0),
    sampletime    timestamp(0),
    locationid    varchar(40),
    sampletype    varchar(40),
    samplestudy   varchar(40),
    matrix        varchar(40),
    dateupdated   timestamp(0),
    datecompleted timestamp(0)
);

create table sampleanalysis (
    sampleid   varchar(40) not null references sample (sampleid),
    analysisid varchar(40) not null,
    result     varchar(40),
    signfield  varchar(2),
    primary key (sampleid, analysisid)
);

create index sample_dateupdated on sample (dateupdated);
create index sample_datecompleted on sample (datecompleted);

-- The importer's login only reads (psql variable reader).
grant select on sample, sampleanalysis to :"reader";
