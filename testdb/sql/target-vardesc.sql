-- Variable descriptions. The same table exists in every facility (where the
-- collector gathers its variables) and in the root schema (which adds the
-- owning facility's file name).
create table vardesc (
    varid               integer      not null primary key,
    varnum              integer,
    name                varchar(100),
    vartype             varchar(10)  not null,
    units               varchar(30),
    decplaces           smallint,
    description         varchar(255),
    source_cnn_approval integer,
    locid               integer,
    lims_loc            varchar(100),
    lims_test           varchar(255),
    lims_ud1            varchar(100),
    lims_ud2            varchar(100),
    lims_ud3            varchar(100),
    allowsymbol         smallint     not null default 0,   -- -1 = symbols allowed
    limit_to_list       smallint     not null default 0,   -- -1 = text limited to list
    list                varchar(2000),                     -- TAB-separated entries
    symbolrule1  smallint, symbolrule2  smallint, symbolrule3  smallint, symbolrule4  smallint, symbolrule5  smallint,
    symbolrule6  smallint, symbolrule7  smallint, symbolrule8  smallint, symbolrule9  smallint, symbolrule10 smallint,
    symbolfactor1  double precision, symbolfactor2  double precision, symbolfactor3  double precision,
    symbolfactor4  double precision, symbolfactor5  double precision, symbolfactor6  double precision,
    symbolfactor7  double precision, symbolfactor8  double precision, symbolfactor9  double precision,
    symbolfactor10 double precision,
    g2_interface_id     integer,                           -- collector the variable is linked to
    g2_enabled          smallint     not null default 0,   -- -1 = link enabled
    audituser           varchar(50),
    audittimestamp      timestamp
);
create index vardesc_collector on vardesc (g2_interface_id, g2_enabled);
