-- Self-check of one facility's procedures; run inside a transaction that is
-- rolled back. Fails with an assertion message on the first wrong answer.
do $check$
declare
    x text;
    len interval;
    s timestamp := '2031-03-04 00:00:00';   -- a day no seed touches
    r record;
    n integer;
    v constant integer := -77;              -- a variable id no seed uses
begin
    foreach x in array array['4', '3', 'f', '5', '1', 'h'] loop
        len := case x when '4' then interval '4 hours' when '3' then interval '30 minutes'
                      when 'f' then interval '15 minutes' when '5' then interval '5 minutes'
                      when '1' then interval '1 minute' else interval '1 hour' end;

        execute format('select * from %I($1, $2, $3, $4)', 'seekfdd' || x) into r using s, v, s, s + len;
        assert r.varid_5 is null, x || ': seek of an empty slot must give a null varid_5';

        execute format('select %I($1, $2, $3, $4, $5, $6, $7, $8)', 'writedd' || x)
            using s + len / 2, v, 1.5::float8, 'first'::varchar, 'CHK'::varchar, s, s + len, 1;
        execute format('select %I($1, $2, $3, $4, $5, $6, $7, $8)', 'writedd' || x)
            using s, v, 2.5::float8, 'second'::varchar, 'CHK'::varchar, s, s + len, 2;
        execute format('select count(*) from %I where varid = $1', 'datadd' || x) into n using v;
        assert n = 1, x || ': a write must replace the slot, found ' || n || ' rows';

        execute format('select %I($1, $2, $3, $4, $5)', 'setfdd' || x) using s, s + len, v, 'CHK'::varchar, 1;
        execute format('select * from %I($1, $2, $3, $4)', 'seekfdd' || x) into r using s, v, s, s + len;
        assert r.varid_5 = v and r.curvalue_3 = 2.5 and r.textvalue_4 = 'second' and r.status = 2
               and r.forced = 1 and r.datestamp_out = s and r.audituser = 'CHK',
               x || ': seek after write/set gave ' || r::text;

        execute format('select * from %I($1, $2, $3, $4)', 'seekfdd' || x) into r using s + len, v, s + len, s + 2 * len;
        assert r.varid_5 is null, x || ': the next slot must be empty';

        execute format('select %I($1, $2, $3, $4, $5, $6, $7, $8)', 'writedd' || x)
            using s + len, v, 3.5::float8, null::varchar, 'CHK'::varchar, s + len, s + 2 * len, 1;
        execute format('select * from %I($1, $2, $3, $4)', 'seeknextdd' || x) into r using v, s, s + 2 * len, 0;
        assert r.varid_out = v and r.curvalue_out = 2.5 and r.forced_out = 1, x || ': seeknext 0 must give the first row';
        execute format('select * from %I($1, $2, $3, $4)', 'seeknextdd' || x) into r using v, s, s + 2 * len, 2;
        assert r.datestamp_out = s + len and r.curvalue_out = 3.5 and r.textvalue_out is null,
               x || ': seeknext 2 gave ' || r::text;
        execute format('select * from %I($1, $2, $3, $4)', 'seeknextdd' || x) into r using v, s, s + 2 * len, 3;
        assert r.varid_out is null, x || ': seeknext past the last row must give a null varid_out';

        execute format('select * from %I($1, $2, $3)', 'seekdd' || x || '_c') into r using v, s, s + len;
        assert r.comment_out is null, x || ': no comment yet';
        execute format('select %I($1, $2, $3, $4, $5, $6)', 'writedd' || x || '_c')
            using s, v, 'note one'::varchar, 'CHK'::varchar, s, s + len;
        execute format('select %I($1, $2, $3, $4, $5, $6)', 'writedd' || x || '_c')
            using s, v, 'note two'::varchar, 'CHK'::varchar, s, s + len;
        execute format('select * from %I($1, $2, $3)', 'seekdd' || x || '_c') into r using v, s, s + len;
        assert r.comment_out = 'note two' and r.audituser = 'CHK', x || ': comment seek gave ' || r::text;
        execute format('select %I($1, $2, $3, $4)', 'deletedd' || x || '_c') using s, v, s + len, 'CHK'::varchar;
        execute format('select * from %I($1, $2, $3)', 'seekdd' || x || '_c') into r using v, s, s + len;
        assert r.comment_out is null, x || ': comment must be gone';

        execute format('select %I($1, $2, $3, $4)', 'deletedd' || x) using s, v, 'CHK'::varchar, s + len;
        execute format('select * from %I($1, $2, $3, $4)', 'seekfdd' || x) into r using s, v, s, s + len;
        assert r.varid_5 is null, x || ': value must be gone';
        execute format('select * from %I($1, $2, $3, $4)', 'seekfdd' || x) into r using s + len, v, s + len, s + 2 * len;
        assert r.varid_5 = v, x || ': delete must leave the next slot';
    end loop;

    -- Daily values and comments.
    select * into r from seekddatevarid(s, v);
    assert r.varid_5 is null, 'daily: empty day';
    perform writedtbl(s + interval '13 hours', v, 4.5, 'day', 'CHK', 1);
    perform writedtbl(s, v, 5.5, 'day2', 'CHK', 3);
    perform setforced(s, v, 'CHK', 1);
    select * into r from seekddatevarid(s + interval '2 hours', v);
    assert r.varid_5 = v and r.curvalue_3 = 5.5 and r.textvalue_4 = 'day2' and r.status = 3 and r.forced = 1,
           'daily: seek gave ' || r::text;
    select count(*) into n from datatbl where varid = v;
    assert n = 1, 'daily: one row per day';
    perform deletedtbl(s, v, 'CHK');
    select * into r from seekddatevarid(s, v);
    assert r.varid_5 is null, 'daily: deleted';
    perform writetbl_c(s, v, 'daily note', 'CHK');
    perform writetbl_c(s, v, 'daily note 2', 'CHK');
    select count(*) into n from datatbl_c where varid = v and comment = 'daily note 2';
    assert n = 1, 'daily: comment replaced';
    perform deletecmts(s, v, 'CHK');
    select count(*) into n from datatbl_c where varid = v;
    assert n = 0, 'daily: comment deleted';
end
$check$;
