// Default map areas: "world", then countries by English name with an
// approximate centre (lat, lon).

export interface Country {
  code: string;
  name: string;
  lat: number;
  lon: number;
}

const ROWS: [string, string, number, number][] = [
  ["world", "World", 10, 20], ["AF", "Afghanistan", 33.9, 67.7], ["AR", "Argentina", -38.4, -63.6],
  ["AU", "Australia", -25.3, 133.8], ["AT", "Austria", 47.5, 14.6], ["BD", "Bangladesh", 23.7, 90.4],
  ["BE", "Belgium", 50.5, 4.5], ["BR", "Brazil", -14.2, -51.9], ["BN", "Brunei", 4.5, 114.7],
  ["KH", "Cambodia", 12.6, 105], ["CA", "Canada", 56.1, -106.3], ["CL", "Chile", -35.7, -71.5],
  ["CN", "China", 35.9, 104.2], ["CO", "Colombia", 4.6, -74.3], ["CZ", "Czechia", 49.8, 15.5],
  ["DK", "Denmark", 56.3, 9.5], ["EG", "Egypt", 26.8, 30.8], ["ET", "Ethiopia", 9.1, 40.5],
  ["FI", "Finland", 61.9, 25.7], ["FR", "France", 46.2, 2.2], ["DE", "Germany", 51.2, 10.5],
  ["GH", "Ghana", 7.9, -1], ["GR", "Greece", 39.1, 21.8], ["HK", "Hong Kong", 22.3, 114.2],
  ["HU", "Hungary", 47.2, 19.5], ["IN", "India", 20.6, 79], ["ID", "Indonesia", -2.5, 118],
  ["IR", "Iran", 32.4, 53.7], ["IQ", "Iraq", 33.2, 43.7], ["IE", "Ireland", 53.4, -8.2],
  ["IL", "Israel", 31, 34.9], ["IT", "Italy", 41.9, 12.6], ["JP", "Japan", 36.2, 138.3],
  ["JO", "Jordan", 30.6, 36.2], ["KZ", "Kazakhstan", 48, 66.9], ["KE", "Kenya", 0, 37.9],
  ["KR", "Korea, South", 35.9, 127.8], ["LA", "Laos", 19.9, 102.5], ["MY", "Malaysia", 4.2, 101.9],
  ["MX", "Mexico", 23.6, -102.6], ["MN", "Mongolia", 46.9, 103.8], ["MA", "Morocco", 31.8, -7.1],
  ["MZ", "Mozambique", -18.7, 35.5], ["MM", "Myanmar", 21.9, 95.96], ["NP", "Nepal", 28.4, 84.1],
  ["NL", "Netherlands", 52.1, 5.3], ["NZ", "New Zealand", -40.9, 174.9], ["NG", "Nigeria", 9.1, 8.7],
  ["NO", "Norway", 60.5, 8.5], ["PK", "Pakistan", 30.4, 69.3], ["PG", "Papua New Guinea", -6.3, 143.9],
  ["PE", "Peru", -9.2, -75], ["PH", "Philippines", 12.9, 121.8], ["PL", "Poland", 51.9, 19.1],
  ["PT", "Portugal", 39.4, -8.2], ["RO", "Romania", 45.9, 25], ["RU", "Russia", 61.5, 105.3],
  ["SA", "Saudi Arabia", 23.9, 45.1], ["SG", "Singapore", 1.35, 103.8], ["ZA", "South Africa", -30.6, 22.9],
  ["ES", "Spain", 40.5, -3.7], ["LK", "Sri Lanka", 7.9, 80.8], ["SE", "Sweden", 60.1, 18.6],
  ["CH", "Switzerland", 46.8, 8.2], ["TW", "Taiwan", 23.7, 121], ["TZ", "Tanzania", -6.4, 34.9],
  ["TH", "Thailand", 15.9, 101], ["TL", "Timor-Leste", -8.9, 125.7], ["TR", "Türkiye", 39, 35.2],
  ["UA", "Ukraine", 48.4, 31.2], ["AE", "United Arab Emirates", 23.4, 53.8], ["GB", "United Kingdom", 55.4, -3.4],
  ["US", "United States", 37.1, -95.7], ["UZ", "Uzbekistan", 41.4, 64.6], ["VN", "Vietnam", 14.1, 108.3],
];

export const COUNTRIES: Country[] = ROWS.map(([code, name, lat, lon]) => ({ code, name, lat, lon }));
