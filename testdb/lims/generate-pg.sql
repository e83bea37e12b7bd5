-- Generated LIMS rows for PostgreSQL. psql variables:
--   first_day  first sample day, yyyy-mm-dd
--   n_results  number of sampleanalysis rows
--   sites      number of extra monitoring sites
-- Runs in the schema that holds sample and sampleanalysis.

-- Compiling the long expressions costs seconds, far more than running them.
set jit = off;
create temporary table gen_param as
select (date :'first_day' - date '2000-01-01')::bigint as d0,
       (:sites)::bigint as sites,
       (:n_results)::bigint as n_results,
       ((:n_results)::bigint + 44 + 5 * (:sites)::bigint) / (45 + 5 * (:sites)::bigint)
           * (11 + (:sites)::bigint) as n_samples;
create temporary table gen_n as
select generate_series(0::bigint, greatest(n_results, n_samples) - 1) as n from gen_param;

\ir generate-core.sql

insert into sample (sampleid, sampledate, sampletime, locationid, sampletype, samplestudy, matrix,
                    dateupdated, datecompleted)
select prefix || to_char(date '2000-01-01' + day::integer, 'YYMMDD') || '-'
           || lpad((j + 1)::text, greatest(3, length((j + 1)::text)), '0'),
       timestamp '2000-01-01' + sd_min * interval '1 minute',
       timestamp '1899-12-30' + st_min * interval '1 minute',
       loc, sampletype, samplestudy, matrix,
       timestamp '2000-01-01' + upd_min * interval '1 minute',
       timestamp '2000-01-01' + cmp_min * interval '1 minute'
from gen_sample;

insert into sampleanalysis (sampleid, analysisid, result, signfield)
select prefix || to_char(date '2000-01-01' + day::integer, 'YYMMDD') || '-'
           || lpad((j + 1)::text, greatest(3, length((j + 1)::text)), '0'),
       analysisid, result, signfield
from gen_analysis;

drop table gen_param, gen_n, plan_slot, plan_test, plan_text, gen_sample, gen_analysis;
