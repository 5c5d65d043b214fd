// Capabilities documents served by a local Node server to the online layer
// dialog, shared by the browser tests and the page benchmarks.

/**
 * A WMTS service at `base`: "ortho" on a set whose CRS is the URN form of
 * EPSG:3857 with a style identifier holding "/" and "?", "geo" only on an
 * EPSG:4326 set, "gm" on GoogleMapsCompatible through key-value requests.
 */
export function wmtsCapabilities(base) {
  const matrices = Array.from({ length: 23 }, (_, z) => `<TileMatrix><ows:Identifier>${z}</ows:Identifier></TileMatrix>`).join("");
  return `<?xml version="1.0"?>
<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1" xmlns:xlink="http://www.w3.org/1999/xlink" version="1.0.0">
  <ows:ServiceIdentification><ows:Title>Tiles</ows:Title><ows:AccessConstraints>none</ows:AccessConstraints></ows:ServiceIdentification>
  <ows:OperationsMetadata><ows:Operation name="GetTile"><ows:DCP><ows:HTTP>
    <ows:Get xlink:href="${base}/wmts/kvp?"><ows:Constraint name="GetEncoding"><ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>
  </ows:HTTP></ows:DCP></ows:Operation></ows:OperationsMetadata>
  <Contents>
    <Layer><ows:Title>Ortho</ows:Title><ows:Identifier>ortho</ows:Identifier>
      <Style isDefault="true"><ows:Identifier>a/b?c</ows:Identifier></Style>
      <Format>image/png</Format><TileMatrixSetLink><TileMatrixSet>urnset</TileMatrixSet></TileMatrixSetLink>
      <ResourceURL format="image/png" resourceType="tile" template="${base}/t/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png"/>
    </Layer>
    <Layer><ows:Title>Geo</ows:Title><ows:Identifier>geo</ows:Identifier><Format>image/png</Format>
      <TileMatrixSetLink><TileMatrixSet>WGS84</TileMatrixSet></TileMatrixSetLink></Layer>
    <Layer><ows:Title>Google grid</ows:Title><ows:Identifier>gm</ows:Identifier><Format>image/png</Format>
      <TileMatrixSetLink><TileMatrixSet>GoogleMapsCompatible</TileMatrixSet></TileMatrixSetLink></Layer>
    <TileMatrixSet><ows:Identifier>urnset</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>${matrices}</TileMatrixSet>
    <TileMatrixSet><ows:Identifier>WGS84</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG::4326</ows:SupportedCRS>${matrices}</TileMatrixSet>
    <TileMatrixSet><ows:Identifier>GoogleMapsCompatible</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG:6.18:3:3857</ows:SupportedCRS>${matrices}</TileMatrixSet>
  </Contents>
</Capabilities>`;
}

/**
 * A WMS 1.3.0 document of `n` named layers under one EPSG:3857 parent, each
 * with what large national services carry per layer (abstract, keywords,
 * bounding boxes, a style with a legend), so its size is a real one's.
 */
export function manyLayerWms(base, n = 5000) {
  const layers = [];
  for (let i = 1; i <= n; i++) {
    layers.push(`<Layer queryable="1"><Name>layer_${i}</Name><Title>Layer ${i}</Title>
  <Abstract>Sheet ${i} of the national series, updated yearly from field surveys.</Abstract>
  <KeywordList><Keyword>sheet</Keyword><Keyword>series ${i % 50}</Keyword></KeywordList>
  <CRS>EPSG:4326</CRS><CRS>EPSG:25832</CRS>
  <EX_GeographicBoundingBox><westBoundLongitude>${(i % 360) - 180}</westBoundLongitude><eastBoundLongitude>${(i % 360) - 179}</eastBoundLongitude><southBoundLatitude>-10</southBoundLatitude><northBoundLatitude>10</northBoundLatitude></EX_GeographicBoundingBox>
  <BoundingBox CRS="EPSG:4326" minx="-10" miny="${(i % 360) - 180}" maxx="10" maxy="${(i % 360) - 179}"/>
  <Style><Name>default</Name><Title>Default</Title><LegendURL width="20" height="20"><Format>image/png</Format><OnlineResource xlink:type="simple" xlink:href="${base}/legend?layer=layer_${i}"/></LegendURL></Style>
</Layer>`);
  }
  return `<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
  <Service><Name>WMS</Name><Title>National sheets</Title><AccessConstraints>none</AccessConstraints></Service>
  <Capability>
    <Request><GetMap><Format>image/png</Format>
      <DCPType><HTTP><Get><OnlineResource xlink:href="${base}/map?"/></Get></HTTP></DCPType></GetMap></Request>
    <Layer><Title>Sheets</Title><CRS>EPSG:3857</CRS>
${layers.join("\n")}
    </Layer>
  </Capability>
</WMS_Capabilities>`;
}
