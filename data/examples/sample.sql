-- The example shop database the connection dialog offers (sample.sqlite). It is made from this
-- script by Velmora's own script runner (run it in the SQL editor with "Run as script" on an
-- empty SQLite file); the test "database" checks that the shipped file matches it.
-- Statements end with ";", except inside the SET TERM block, where "^" ends them so that the
-- trigger's body may hold its own ";".

create table customers (
  customer_id integer primary key,
  name varchar(80) not null,
  email varchar(120) unique,
  city varchar(60),
  created_at datetime not null default current_timestamp
);

create table products (
  product_id integer primary key,
  sku varchar(20) not null unique,
  name varchar(80) not null,
  unit_price numeric(10,2) not null check (unit_price >= 0),
  in_stock integer not null default 0
);

create table orders (
  order_id integer primary key,
  customer_id integer not null references customers (customer_id),
  ordered_at datetime not null default current_timestamp,
  status varchar(12) not null default 'open' check (status in ('open', 'shipped', 'cancelled')),
  total numeric(12,2) not null default 0
);

-- One line per product of an order: the key is the pair.
create table order_lines (
  order_id integer not null references orders (order_id) on delete cascade,
  product_id integer not null references products (product_id),
  quantity integer not null check (quantity > 0),
  unit_price numeric(10,2) not null,
  primary key (order_id, product_id)
);

-- Orders are looked up by customer.
create index orders_by_customer on orders (customer_id, ordered_at);

-- What each customer has ordered, for reports.
create view customer_totals as
  select c.customer_id, c.name, count(o.order_id) as orders, coalesce(sum(o.total), 0) as spent
  from customers c left join orders o on o.customer_id = c.customer_id and o.status <> 'cancelled'
  group by c.customer_id, c.name;

-- An order's total follows its lines.
SET TERM ^ ;
create trigger order_lines_total_insert after insert on order_lines
begin
  update orders set total = (select round(coalesce(sum(quantity * unit_price), 0), 2) from order_lines
                             where order_id = new.order_id)
  where order_id = new.order_id;
end^
create trigger order_lines_total_delete after delete on order_lines
begin
  update orders set total = (select round(coalesce(sum(quantity * unit_price), 0), 2) from order_lines
                             where order_id = old.order_id)
  where order_id = old.order_id;
end^
SET TERM ; ^

insert into customers (customer_id, name, email, city, created_at) values
  (1, 'Ana Lima', 'ana.lima@example.com', 'Porto', '2024-01-15 09:30:00'),
  (2, 'Bernd Kraus', 'bernd.kraus@example.com', 'Leipzig', '2024-02-02 14:10:00'),
  (3, 'Chloe Martin', 'chloe.martin@example.com', 'Lyon', '2024-03-21 11:45:00'),
  (4, 'Dev Patel', NULL, 'Leeds', '2024-04-08 16:05:00');

insert into products (product_id, sku, name, unit_price, in_stock) values
  (1, 'CUP-001', 'Ceramic cup', 6.50, 120),
  (2, 'POT-002', 'Tea pot, 1 l', 24.90, 35),
  (3, 'TEA-010', 'Green tea, 100 g', 8.75, 60),
  (4, 'TEA-011', 'Black tea, 250 g', 12.40, 48),
  (5, 'FLT-020', 'Paper filters (100)', 3.20, 200);

insert into orders (order_id, customer_id, ordered_at, status) values
  (1, 1, '2024-05-02 10:00:00', 'shipped'),
  (2, 2, '2024-05-03 12:30:00', 'shipped'),
  (3, 1, '2024-06-11 08:15:00', 'open'),
  (4, 3, '2024-06-12 17:40:00', 'cancelled');

insert into order_lines (order_id, product_id, quantity, unit_price) values
  (1, 1, 4, 6.50),
  (1, 3, 2, 8.75),
  (2, 2, 1, 24.90),
  (2, 4, 1, 12.40),
  (3, 5, 3, 3.20),
  (4, 1, 2, 6.50);
