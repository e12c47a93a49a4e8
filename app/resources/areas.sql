-- The sample areas database shipped in the application package: a few provinces with cities and districts
-- (administrative codes as published). Guangdong's Dongguan has no districts of its own. Rebuild areas.sqlite
-- with make_areas.py after a change.
CREATE TABLE quan_prov_city_area (no TEXT PRIMARY KEY, areaname TEXT NOT NULL, arealevel TEXT NOT NULL, topno TEXT);
INSERT INTO quan_prov_city_area VALUES
  ('350000', '福建省', '1', ''),
  ('350200', '厦门市', '2', '350000'),
  ('350203', '思明区', '3', '350200'),
  ('350206', '湖里区', '3', '350200'),
  ('350211', '集美区', '3', '350200'),
  ('350100', '福州市', '2', '350000'),
  ('350102', '鼓楼区', '3', '350100'),
  ('350103', '台江区', '3', '350100'),
  ('330000', '浙江省', '1', ''),
  ('330100', '杭州市', '2', '330000'),
  ('330102', '上城区', '3', '330100'),
  ('330106', '西湖区', '3', '330100'),
  ('330200', '宁波市', '2', '330000'),
  ('330203', '海曙区', '3', '330200'),
  ('440000', '广东省', '1', ''),
  ('440300', '深圳市', '2', '440000'),
  ('440304', '福田区', '3', '440300'),
  ('440305', '南山区', '3', '440300'),
  ('441900', '东莞市', '2', '440000');
