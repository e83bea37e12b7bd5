-- Oracle style user_tab_columns for the current schema user, ahead of
-- orafce's own view in the search path: upper-case names, Oracle type names,
-- data_length as Oracle reports it (characters for VARCHAR2, bytes else).
create view user_tab_columns as
select upper(c.table_name::text)  as table_name,
       upper(c.column_name::text) as column_name,
       case c.data_type
           when 'character varying'           then 'VARCHAR2'
           when 'character'                   then 'CHAR'
           when 'text'                        then 'CLOB'
           when 'integer'                     then 'NUMBER'
           when 'smallint'                    then 'NUMBER'
           when 'bigint'                      then 'NUMBER'
           when 'numeric'                     then 'NUMBER'
           when 'double precision'            then 'FLOAT'
           when 'real'                        then 'FLOAT'
           when 'timestamp without time zone' then 'DATE'
           when 'bytea'                       then 'BLOB'
           else upper(c.data_type::text)
       end as data_type,
       case when c.data_type = 'character varying' then c.character_maximum_length::integer
            when c.data_type in ('integer', 'smallint', 'bigint', 'numeric') then 22
            when c.data_type = 'timestamp without time zone' then 7
            else 8
       end as data_length,
       c.ordinal_position::integer as column_id
  from information_schema.columns c
 where c.table_schema = current_schema();
