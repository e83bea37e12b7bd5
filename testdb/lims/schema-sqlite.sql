-- LIMS source tables (SQLite), the same columns as the PostgreSQL layout.
-- Date-times are ISO text 'yyyy-mm-dd hh:mm:ss' in columns declared
-- datetime: the SQLite ODBC driver reports them as timestamps, and the
-- importer's text literals ('2026-01-05 00:00:00') compare with them in
-- date order because the text sorts that way.
create table sample (
    sampleid      varchar(40) not null primary key,
    sampledate    datetime,
    sampletime    datetime,
    locationid    varchar(40),
    sampletype    varchar(40),
    samplestudy   varchar(40),
    matrix        varchar(40),
    dateupdated   datetime,
    datecompleted datetime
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
