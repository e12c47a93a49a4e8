-- The sample areas database shipped in the application package: a few provinces with cities and districts, made
-- up with the operator's city (none of them a real place; their codes lie outside the published ones). 望澜市 has
-- no districts of its own. Rebuild areas.sqlite with make_areas.py after a change.
CREATE TABLE quan_prov_city_area (no TEXT PRIMARY KEY, areaname TEXT NOT NULL, arealevel TEXT NOT NULL, topno TEXT);
INSERT INTO quan_prov_city_area VALUES
  ('690000', '东澜省', '1', ''),
  ('690100', '白湾市', '2', '690000'),
  ('690102', '湖心区', '3', '690100'),
  ('690103', '望海区', '3', '690100'),
  ('690104', '北岭区', '3', '690100'),
  ('690105', '云湾区', '3', '690100'),
  ('690200', '青屿市', '2', '690000'),
  ('690202', '屿东区', '3', '690200'),
  ('690203', '屿西区', '3', '690200'),
  ('680000', '南澄省', '1', ''),
  ('680100', '临溪市', '2', '680000'),
  ('680102', '溪北区', '3', '680100'),
  ('680103', '溪南区', '3', '680100'),
  ('680200', '松石市', '2', '680000'),
  ('680202', '松林区', '3', '680200'),
  ('670000', '云岫省', '1', ''),
  ('670100', '岫川市', '2', '670000'),
  ('670102', '川东区', '3', '670100'),
  ('670103', '川西区', '3', '670100'),
  ('670900', '望澜市', '2', '670000');
