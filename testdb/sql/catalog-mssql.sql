-- SQL Server style catalogue views (sysobjects, syscolumns, systypes) over
-- the tables of the current schema, so the program's column discovery query
-- runs unchanged. Names are reported upper-case, as SQL Server shows the
-- product's tables and columns; types carry SQL Server names; length is the
-- declared character length of varchar columns, else the storage size.
create view systypes as
select t.oid::integer as xtype,
       case t.typname
           when 'varchar'   then 'varchar'
           when 'bpchar'    then 'char'
           when 'text'      then 'text'
           when 'int4'      then 'int'
           when 'int2'      then 'smallint'
           when 'int8'      then 'bigint'
           when 'float8'    then 'float'
           when 'float4'    then 'real'
           when 'numeric'   then 'numeric'
           when 'timestamp' then 'datetime'
           when 'bytea'     then 'varbinary'
           when 'bool'      then 'bit'
           else t.typname::text
       end as name
  from pg_catalog.pg_type t
 where t.typtype = 'b';

create view sysobjects as
select c.oid::integer as id,
       upper(c.relname::text) as name,
       case c.relkind when 'v' then 'V' else 'U' end as xtype
  from pg_catalog.pg_class c
 where c.relkind in ('r', 'v', 'p')
   and c.relnamespace = current_schema()::regnamespace;

create view syscolumns as
select a.attrelid::integer as id,
       upper(a.attname::text) as name,
       a.atttypid::integer as xtype,
       a.attnum as colid,
       case when a.atttypid = 'varchar'::regtype and a.atttypmod > 4 then a.atttypmod - 4
            else a.attlen::integer
       end as length
  from pg_catalog.pg_attribute a
 where a.attnum > 0 and not a.attisdropped
   and a.attrelid in (select o.id::oid from sysobjects o);
