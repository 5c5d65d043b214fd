// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  capabilitiesUrl, constraintsAttribution, isWebMercator, makeWebSource, offeredFormats, preferredFormat, readCapabilities,
} from "./capabilities";

const parse = (xml: string) => new DOMParser().parseFromString(xml, "application/xml");
const read = (xml: string, typed = "http://127.0.0.1:9/wms?") => readCapabilities(parse(xml), typed);

const WMS130 = `<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
  <Service><Title>County maps</Title><AccessConstraints>&lt;b&gt;Licence&lt;/b&gt; CC-BY</AccessConstraints></Service>
  <Capability>
    <Request><GetMap><Format>image/png</Format><Format>image/jpeg</Format><Format>application/vnd.ogc.se_xml</Format>
      <DCPType><HTTP><Get><OnlineResource xlink:href="http://127.0.0.1:9/wms/map?a=1&amp;b=2"/></Get></HTTP></DCPType></GetMap></Request>
    <Layer><Title>Root</Title><CRS>EPSG:3857</CRS>
      <Layer><Name>roads</Name><Title>Roads</Title><CRS>EPSG:4326</CRS></Layer>
      <Layer><Name>rivers</Name><CRS>EPSG:4326</CRS></Layer>
    </Layer>
    <Layer><Name>old</Name><Title>Old map</Title><CRS>EPSG:4326</CRS></Layer>
  </Capability>
</WMS_Capabilities>`;

const WMS111 = `<WMT_MS_Capabilities><Service><Title>Old</Title></Service><Capability>
  <Request><GetMap><DCPType><HTTP><Get><OnlineResource xlink:href="javascript:alert(1)" xmlns:xlink="http://www.w3.org/1999/xlink"/></Get></HTTP></DCPType></GetMap></Request>
  <Layer><Name>a</Name><SRS>EPSG:4326 EPSG:900913</SRS></Layer></Capability></WMT_MS_Capabilities>`;

const WMTS = `<Capabilities xmlns="http://www.opengis.net/wmts/1.0" xmlns:ows="http://www.opengis.net/ows/1.1" xmlns:xlink="http://www.w3.org/1999/xlink" version="1.0.0">
  <ows:ServiceIdentification><ows:Title>Tiles</ows:Title><ows:AccessConstraints>none</ows:AccessConstraints></ows:ServiceIdentification>
  <ows:OperationsMetadata><ows:Operation name="GetTile"><ows:DCP><ows:HTTP>
    <ows:Get xlink:href="http://127.0.0.1:9/wmts/rest?"><ows:Constraint name="GetEncoding"><ows:AllowedValues><ows:Value>RESTful</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>
    <ows:Get xlink:href="http://127.0.0.1:9/wmts/kvp?"><ows:Constraint name="GetEncoding"><ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>
  </ows:HTTP></ows:DCP></ows:Operation></ows:OperationsMetadata>
  <Contents>
    <Layer><ows:Title>Ortho</ows:Title><ows:Identifier>ortho</ows:Identifier>
      <Style><ows:Identifier>other</ows:Identifier></Style><Style isDefault="true"><ows:Identifier>a/b?c</ows:Identifier></Style>
      <Format>image/jpeg</Format><TileMatrixSetLink><TileMatrixSet>urnset</TileMatrixSet></TileMatrixSetLink>
      <ResourceURL format="image/png" resourceType="tile" template="http://127.0.0.1:9/t/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.png"/>
      <ResourceURL format="image/png" resourceType="FeatureInfo" template="http://127.0.0.1:9/fi"/>
    </Layer>
    <Layer><ows:Identifier>geo</ows:Identifier><TileMatrixSetLink><TileMatrixSet>WGS84</TileMatrixSet></TileMatrixSetLink>
      <ResourceURL format="image/png" template="file:///etc/{TileMatrix}"/></Layer>
    <Layer><ows:Identifier>gm</ows:Identifier><Format>image/png</Format><TileMatrixSetLink><TileMatrixSet>GoogleMapsCompatible</TileMatrixSet></TileMatrixSetLink></Layer>
    <TileMatrixSet><ows:Identifier>urnset</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>
      <TileMatrix><ows:Identifier>0</ows:Identifier></TileMatrix><TileMatrix><ows:Identifier>1</ows:Identifier></TileMatrix></TileMatrixSet>
    <TileMatrixSet><ows:Identifier>WGS84</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG::4326</ows:SupportedCRS></TileMatrixSet>
    <TileMatrixSet><ows:Identifier>GoogleMapsCompatible</ows:Identifier><ows:SupportedCRS>urn:ogc:def:crs:EPSG:6.18:4326</ows:SupportedCRS></TileMatrixSet>
  </Contents>
</Capabilities>`;

describe("the capabilities address", () => {
  it.each([
    ["http://h/wms?", "wms", "http://h/wms?SERVICE=WMS&REQUEST=GetCapabilities"],
    ["http://h/wms", "wms", "http://h/wms?SERVICE=WMS&REQUEST=GetCapabilities"],
    ["http://h/wms?map=x", "wms", "http://h/wms?map=x&SERVICE=WMS&REQUEST=GetCapabilities"],
    ["http://h/wms?map=x&", "wmts", "http://h/wms?map=x&SERVICE=WMTS&REQUEST=GetCapabilities&VERSION=1.0.0"],
    [" http://h/1.0.0/WMTSCapabilities.xml ", "wmts", "http://h/1.0.0/WMTSCapabilities.xml"],
    ["http://h/w?request=GetCapabilities&service=WMS", "wms", "http://h/w?request=GetCapabilities&service=WMS"],
  ] as const)("%s (%s)", (typed, kind, url) => expect(capabilitiesUrl(typed, kind)).toBe(url));
});

describe("Web Mercator codes", () => {
  it.each([
    ["EPSG:3857", true], ["epsg:900913", true], ["urn:ogc:def:crs:EPSG::3857", true], ["urn:ogc:def:crs:EPSG:6.18:102100", true],
    ["EPSG:102113", true], ["EPSG:4326", false], ["urn:ogc:def:crs:EPSG::4326", false], ["CRS:84", false],
  ])("%s", (code, yes) => expect(isWebMercator(code)).toBe(yes));
});

describe("reading documents", () => {
  it("WMS 1.3.0: inherited Web Mercator, titles, formats and the GetMap link", () => {
    const c = read(WMS130);
    expect(c).toMatchObject({ kind: "wms", title: "County maps", version: "1.3.0", url: "http://127.0.0.1:9/wms/map?a=1&b=2" });
    expect(c.layers).toEqual([
      { name: "roads", title: "Roads", mercator: true },
      { name: "rivers", title: "rivers", mercator: true },
      { name: "old", title: "Old map", mercator: false },
    ]);
    expect(offeredFormats(c, null)).toEqual(["image/png", "image/jpeg"]);
    expect(() => makeWebSource(c, c.layers[2], "image/png")).toThrow('"Old map" is not offered in EPSG:3857, which the map needs.');
    expect(makeWebSource(c, c.layers[0], "image/png")).toEqual({
      kind: "wms", url: "http://127.0.0.1:9/wms/map?a=1&b=2", layers: "roads", styles: "", format: "image/png", version: "1.3.0", transparent: true,
    });
    expect(constraintsAttribution(c.accessConstraints)).toBe("bLicence/b CC-BY");
  });

  it("WMS 1.1.1 without a version reads 1.3.0; a non-http link falls back to the typed address without its query", () => {
    const c = read(WMS111, "http://127.0.0.1:9/old?x=1");
    expect([c.version, c.url, c.layers[0].mercator, c.formats]).toEqual(["1.3.0", "http://127.0.0.1:9/old", true, ["image/png"]]);
  });

  it("WMTS: the urn set, encoded identifiers, the KVP link; a 4326-only layer cannot be made", () => {
    const c = read(WMTS);
    expect([c.kind, c.title, c.url, c.layers.map((l) => l.name)]).toEqual(["wmts", "Tiles", "http://127.0.0.1:9/wmts/kvp?", ["ortho", "geo", "gm"]]);
    expect(c.layers[0].styles).toEqual(["a/b?c", "other"]);
    expect(makeWebSource(c, c.layers[0], "image/png")).toEqual({
      kind: "wmts", url: "http://127.0.0.1:9/t/a%2Fb%3Fc/urnset/{TileMatrix}/{TileRow}/{TileCol}.png", rest: true, layer: "ortho",
      style: "a/b?c", format: "image/png", matrix_set: "urnset", matrix_ids: ["0", "1"],
    });
    expect(c.layers[1].templates).toEqual([]);
    expect(() => makeWebSource(c, c.layers[1], "")).toThrow('"geo" has no Web Mercator tile matrix set (GoogleMapsCompatible or EPSG:3857).');
    expect(makeWebSource(c, c.layers[2], "")).toMatchObject({ url: "http://127.0.0.1:9/wmts/kvp?", rest: false, format: "image/png", matrix_set: "GoogleMapsCompatible", style: "default" });
    expect(constraintsAttribution(c.accessConstraints)).toBe("");
    expect(preferredFormat(["image/jpeg", "image/PNG"])).toBe("image/PNG");
  });

  it.each([
    ["<ows:ExceptionReport xmlns:ows='http://www.opengis.net/ows/1.1'><ows:Exception><ows:ExceptionText> No such layer </ows:ExceptionText></ows:Exception></ows:ExceptionReport>",
      "The service answered with an exception: No such layer"],
    ["<ServiceExceptionReport><ServiceException>bad</ServiceException></ServiceExceptionReport>", "The service answered with an exception: bad"],
    ["<html><body>hi</body></html>", "Not a WMS or WMTS capabilities document (root html)."],
    ["this is not xml <", "The answer is not XML."],
  ])("refuses %#", (xml, message) => expect(() => read(xml)).toThrow(message));
});
