-- Deterministic LIMS data generator, the part shared by PostgreSQL and
-- SQLite (run by generate-pg.sql and make-sqlite). It works in integers
-- only so that both databases produce the same rows; the callers turn the
-- minute counts into date-times and build the sample ids.
--
-- Input (temporary tables made by the caller):
--   gen_param(d0, sites, n_results, n_samples)
--       d0         first day, as days since 2000-01-01
--       sites      number of extra monitoring sites (0 for the small set)
--       n_results  number of sampleanalysis rows to make
--       n_samples  number of sample rows: whole days of 11 + sites samples
--   gen_n(n)       the numbers 0 .. max(n_results, n_samples) - 1
-- Output (temporary tables):
--   gen_sample(s, day, j, loc, sampletype, samplestudy, matrix, prefix,
--              sd_min, st_min, upd_min, cmp_min)
--       day: days since 2000-01-01; j: slot of the day (0-based);
--       sd_min: sampledate as minutes since 2000-01-01;
--       st_min: sampletime as minutes of the day, or null;
--       upd_min, cmp_min: dateupdated, datecompleted as minutes since
--       2000-01-01 (cmp_min null: sample not completed)
--   gen_analysis(day, j, prefix, analysisid, result, signfield)
--
-- Pseudo-random numbers (0 .. 65535) from a row number x: a multiplicative
-- hash a = (x * 2654435761) % 4294967296 / 16, then the middle bits of its
-- square, (a * a / 268435456) % 65536, so that rows a fixed step apart do
-- not drift in step. The inner selects compute a (columns h1, h2 ...), the
-- outer ones the square. Sample properties hash s * 16 + k, result
-- properties n * 16 + k. All of it fits in 64-bit integers.
--
-- One day holds 11 plant samples (slots 0-10, plan_slot) with 45 analyses
-- (plan_test rows 0-44), then one sample per extra site (slot 10 + site)
-- with 5 analyses (plan_test rows 45-49).

create temporary table plan_slot (
    j integer primary key, loc varchar(40), minute integer, style char(1),
    sampletype varchar(40), samplestudy varchar(40), matrix varchar(40),
    prefix varchar(10), tdays integer
);
-- style: A sampledate holds date and time, no sampletime;
--        B sampledate at midnight, time in sampletime;
--        C sampledate at midnight, no sampletime (day only);
--        D sampledate holds date and time, sampletime 5 minutes later.
-- tdays: whole days between sampling and the results (BOD takes 5 days).
insert into plan_slot values
(0,  'RAW-WATER', 480,  'A', 'ROUTINE',   'PROCESS',      'RAW WATER',      'WTP-', 0),
(1,  'RAW-WATER', 840,  'A', 'GRAB',      'PROCESS',      'RAW WATER',      'GRB-', 0),
(2,  'FINISHED',  360,  'A', 'ROUTINE',   'COMPLIANCE',   'DRINKING WATER', 'WTP-', 0),
(3,  'FINISHED',  840,  'A', 'ROUTINE',   'COMPLIANCE',   'DRINKING WATER', 'WTP-', 0),
(4,  'FINISHED',  1320, 'A', 'ROUTINE',   'COMPLIANCE',   'DRINKING WATER', 'WTP-', 0),
(5,  'FINISHED',  600,  'A', 'ROUTINE',   'COMPLIANCE',   'DRINKING WATER', 'WTP-', 0),
(6,  'INFLUENT',  420,  'B', 'COMPOSITE', 'PERMIT',       'WASTEWATER',     'WW-',  5),
(7,  'EFFLUENT',  420,  'B', 'COMPOSITE', 'PERMIT',       'WASTEWATER',     'WW-',  5),
(8,  'EFFLUENT',  570,  'B', 'GRAB',      'PERMIT',       'WASTEWATER',     'WW-',  1),
(9,  'DIST-TAP',  615,  'C', 'ROUTINE',   'DISTRIBUTION', 'DRINKING WATER', 'DS-',  1),
(10, 'LAB-QC',    540,  'D', 'QC',        'QC',           'REAGENT WATER',  'QC-',  0),
-- template of the extra monitoring sites (location, minute, matrix per site)
(11, null,        null, 'A', 'ROUTINE',   'MONITORING',   null,             'MON-', 0);

create temporary table plan_test (
    p integer primary key, j integer, test varchar(20), kind char(1),
    lo integer, span integer, decs integer, dl integer, ul integer, tcnt integer
);
-- kind N: value v = lo + (u * span) / 1000 with u = 0 .. 999, printed with
-- decs decimals (v counts units of 10^-decs); v below dl gives "<" dl,
-- v above ul gives ">" ul. kind T: text number u % tcnt of plan_text.
insert into plan_test values
-- slot 0: raw water, routine sample
(0,  0, 'PH',         'N', 700,  120,  2, null, null, null),
(1,  0, 'TEMP',       'N', 15,   60,   1, null, null, null),
(2,  0, 'TURB',       'N', -50,  1500, 2, 10,   null, null),
(3,  0, 'COND',       'N', 250,  200,  0, null, null, null),
(4,  0, 'ALK',        'N', 700,  300,  1, null, null, null),
(5,  0, 'TOC',        'N', 210,  240,  2, null, null, null),
(6,  0, 'COLIFORM',   'T', null, null, null, null, null, 5),
(7,  0, 'COLOUR',     'T', null, null, null, null, null, 4),
(8,  0, 'MN',         'N', 20,   60,   3, null, null, null),
-- slot 1: raw water, grab sample
(9,  1, 'PH',         'N', 700,  120,  2, null, null, null),
(10, 1, 'TEMP',       'N', 15,   60,   1, null, null, null),
(11, 1, 'TURB',       'N', -50,  1500, 2, 10,   null, null),
-- slots 2-4: finished water, three times a day
(12, 2, 'PH',         'N', 720,  80,   2, null, null, null),
(13, 2, 'CL2',        'N', 0,    160,  2, 5,    null, null),
(14, 2, 'TEMP',       'N', 20,   60,   1, null, null, null),
(15, 2, 'CL2-ONLINE', 'N', 100,  40,   2, null, null, null),
(16, 3, 'PH',         'N', 720,  80,   2, null, null, null),
(17, 3, 'CL2',        'N', 0,    160,  2, 5,    null, null),
(18, 3, 'TEMP',       'N', 20,   60,   1, null, null, null),
(19, 3, 'CL2-ONLINE', 'N', 100,  40,   2, null, null, null),
(20, 4, 'PH',         'N', 720,  80,   2, null, null, null),
(21, 4, 'CL2',        'N', 0,    160,  2, 5,    null, null),
(22, 4, 'TEMP',       'N', 20,   60,   1, null, null, null),
(23, 4, 'CL2-ONLINE', 'N', 100,  40,   2, null, null, null),
-- slot 5: finished water, daily sample
(24, 5, 'F',          'N', 60,   20,   2, null, null, null),
(25, 5, 'ECOLI',      'T', null, null, null, null, null, 10),
(26, 5, 'APPEAR',     'T', null, null, null, null, null, 10),
(27, 5, 'ODOUR',      'T', null, null, null, null, null, 6),
(28, 5, 'NOTE',       'T', null, null, null, null, null, 4),
(29, 5, 'ANSTATE',    'T', null, null, null, null, null, 6),
-- slot 6: influent composite
(30, 6, 'BOD',        'N', 180,  140,  0, null, null, null),
(31, 6, 'TSS',        'N', 200,  200,  0, null, null, null),
(32, 6, 'TEMP',       'N', 110,  40,   1, null, null, null),
(33, 6, 'PH',         'N', 700,  80,   2, null, null, null),
-- slot 7: effluent composite
(34, 7, 'BOD',        'N', -2,   12,   0, 2,    null, null),
(35, 7, 'TSS',        'N', -2,   16,   0, 1,    null, null),
(36, 7, 'NH3',        'N', 10,   190,  2, null, null, null),
-- slot 8: effluent grab
(37, 8, 'ECOLI',      'N', -400, 3300, 0, 1,    2420, null),
(38, 8, 'PH',         'N', 680,  80,   2, null, null, null),
(39, 8, 'CL2',        'N', 10,   70,   2, null, null, null),
-- slot 9: distribution tap
(40, 9, 'PH',         'N', 720,  80,   2, null, null, null),
(41, 9, 'CL2',        'N', 20,   100,  2, null, null, null),
(42, 9, 'COLIFORM',   'T', null, null, null, null, null, 10),
-- slot 10: laboratory check standards
(43, 10, 'PH',        'N', 700,  1,    2, null, null, null),
(44, 10, 'CL2',       'N', 100,  1,    2, null, null, null),
-- extra monitoring sites (j is not used)
(45, 11, 'PH',        'N', 700,  120,  2, null, null, null),
(46, 11, 'TEMP',      'N', 20,   100,  1, null, null, null),
(47, 11, 'CL2',       'N', 0,    150,  2, 2,    null, null),
(48, 11, 'TURB',      'N', -20,  500,  2, 5,    null, null),
(49, 11, 'COND',      'N', 150,  400,  0, null, null, null);

create temporary table plan_text (p integer, k integer, txt varchar(40), primary key (p, k));
insert into plan_text values
(6, 0, 'PRESENT'), (6, 1, 'PRESENT'), (6, 2, 'PRESENT'), (6, 3, 'PRESENT'), (6, 4, 'ABSENT'),
(7, 0, 'Clear'), (7, 1, 'Slight yellow'), (7, 2, 'Yellow-brown'), (7, 3, 'Brown'),
(25, 0, 'ABSENT'), (25, 1, 'ABSENT'), (25, 2, 'ABSENT'), (25, 3, 'ABSENT'), (25, 4, 'ABSENT'),
(25, 5, 'ABSENT'), (25, 6, 'Absent'), (25, 7, 'Absent'), (25, 8, 'PRESENT'), (25, 9, '<1'),
(26, 0, 'CLEAR'), (26, 1, 'CLEAR'), (26, 2, 'CLEAR'), (26, 3, 'CLEAR'), (26, 4, 'CLEAR'),
(26, 5, 'CLEAR'), (26, 6, 'CLEAR'), (26, 7, 'CLOUDY'), (26, 8, 'CLOUDY'), (26, 9, 'MURKY'),
(27, 0, 'None'), (27, 1, 'None'), (27, 2, 'None'), (27, 3, 'Chlorinous'), (27, 4, 'Chlorinous'), (27, 5, 'Earthy'),
(28, 0, 'Filter 1 backwashed'), (28, 1, 'Filter 2 backwashed'), (28, 2, 'Filter 3 backwashed'), (28, 3, 'No filter work'),
(29, 0, 'OK'), (29, 1, 'OK'), (29, 2, 'OK'), (29, 3, 'OK'), (29, 4, 'CAL'), (29, 5, 'FAULT'),
(42, 0, 'ABSENT'), (42, 1, 'ABSENT'), (42, 2, 'ABSENT'), (42, 3, 'ABSENT'), (42, 4, 'ABSENT'),
(42, 5, 'ABSENT'), (42, 6, 'ABSENT'), (42, 7, 'ABSENT'), (42, 8, 'ABSENT'), (42, 9, 'PRESENT');

create temporary table gen_sample as
select y.s, y.day, y.j, y.loc, y.sampletype, y.samplestudy, y.matrix, y.prefix,
       case when y.style in ('A', 'D') then y.day * 1440 + y.tm else y.day * 1440 end as sd_min,
       case y.style when 'B' then y.tm when 'D' then y.tm + 5 else null end as st_min,
       y.upd_min,
       case when y.h3 * y.h3 / 268435456 % 65536 % 10 = 0 then null
            else y.upd_min - y.h4 * y.h4 / 268435456 % 65536 % 60 end as cmp_min
from (
    select x.s, x.day, x.j, ps.style, ps.sampletype, ps.samplestudy, ps.prefix, x.tm, x.h3, x.h4,
           case when x.j < 11 then ps.loc
                else 'SITE-' || substr('000' || (x.j - 10), length('000' || (x.j - 10)) - 3, 4) end as loc,
           case when x.j < 11 then ps.matrix
                when x.j % 2 = 0 then 'SURFACE WATER' else 'GROUNDWATER' end as matrix,
           x.day * 1440 + x.tm + ps.tdays * 1440 + 120 + x.h2 * x.h2 / 268435456 % 65536 % 1320 as upd_min
    from (
        select w.s, w.day, w.j, w.h2, w.h3, w.h4,
               case when w.j < 11 and ps0.style in ('A', 'D')
                        then ps0.minute + w.h1 * w.h1 / 268435456 % 65536 % 20
                    when w.j < 11 then ps0.minute
                    else 360 + (w.j * 37) % 600 end as tm
        from (
            select g.n as s, p.d0 + g.n / (11 + p.sites) as day, g.n % (11 + p.sites) as j,
                   (g.n * 16 + 1) * 2654435761 % 4294967296 / 16 as h1,
                   (g.n * 16 + 2) * 2654435761 % 4294967296 / 16 as h2,
                   (g.n * 16 + 3) * 2654435761 % 4294967296 / 16 as h3,
                   (g.n * 16 + 4) * 2654435761 % 4294967296 / 16 as h4
            from gen_n g, gen_param p
            where g.n < p.n_samples
        ) w
        join plan_slot ps0 on ps0.j = case when w.j < 11 then w.j else 11 end
    ) x
    join plan_slot ps on ps.j = case when x.j < 11 then x.j else 11 end
) y;

create temporary table gen_analysis as
select z.day, z.j, z.prefix, z.test as analysisid,
       case when z.nores = 1 then null
            when z.kind = 'T' then z.txt
            else case when z.embed = 1 and z.cens = -1 then '<'
                      when z.embed = 1 and z.cens = 1 then '>' else '' end
                 || case z.decs
                        when 0 then '' || z.rv
                        when 1 then (z.rv / 10) || '.' || (z.rv % 10)
                        when 2 then (z.rv / 100) || '.'
                                    || substr('0' || (z.rv % 100), length('0' || (z.rv % 100)) - 1, 2)
                        else (z.rv / 1000) || '.'
                             || substr('00' || (z.rv % 1000), length('00' || (z.rv % 1000)) - 2, 3) end
       end as result,
       case when z.nores = 1 or z.kind = 'T' then null
            when z.cens = -1 and z.embed = 0 then '<'
            when z.cens = 1 and z.embed = 0 then '>'
            when z.cens <> 0 then null
            when z.emptysign = 1 then ''
            else null end as signfield
from (
    select v.day, v.j, v.prefix, pt.test, pt.kind, pt.decs, px.txt,
           case when v.h5 * v.h5 / 268435456 % 65536 % 25 = 0 then 1 else 0 end as nores,
           case when v.h8 * v.h8 / 268435456 % 65536 % 3 = 0 then 1 else 0 end as embed,
           case when v.h7 * v.h7 / 268435456 % 65536 % 7 = 0 then 1 else 0 end as emptysign,
           case when pt.dl is not null and pt.lo + (v.u * pt.span) / 1000 < pt.dl then -1
                when pt.ul is not null and pt.lo + (v.u * pt.span) / 1000 > pt.ul then 1
                else 0 end as cens,
           case when pt.dl is not null and pt.lo + (v.u * pt.span) / 1000 < pt.dl then pt.dl
                when pt.ul is not null and pt.lo + (v.u * pt.span) / 1000 > pt.ul then pt.ul
                else pt.lo + (v.u * pt.span) / 1000 end as rv
    from (
        select t.day, t.j, t.p, t.h5, t.h7, t.h8, t.h6 * t.h6 / 268435456 % 65536 % 1000 as u,
               case when t.j < 11 then ps.prefix else 'MON-' end as prefix
        from (
            select q.d0 + q.n / q.per_day as day,
                   case when q.pp < 45 then pq.j else 11 + (q.pp - 45) / 5 end as j,
                   case when q.pp < 45 then q.pp else 45 + (q.pp - 45) % 5 end as p,
                   (q.n * 16 + 5) * 2654435761 % 4294967296 / 16 as h5,
                   (q.n * 16 + 6) * 2654435761 % 4294967296 / 16 as h6,
                   (q.n * 16 + 7) * 2654435761 % 4294967296 / 16 as h7,
                   (q.n * 16 + 8) * 2654435761 % 4294967296 / 16 as h8
            from (
                select g.n, p.d0, 45 + 5 * p.sites as per_day, g.n % (45 + 5 * p.sites) as pp
                from gen_n g, gen_param p
                where g.n < p.n_results
            ) q
            left join plan_test pq on pq.p = q.pp
        ) t
        left join plan_slot ps on ps.j = t.j
    ) v
    join plan_test pt on pt.p = v.p
    left join plan_text px on px.p = pt.p and px.k = v.u % pt.tcnt
) z;
