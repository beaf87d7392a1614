// The sites turned always-on, as the background and the extension's pages
// name them: each an origin such as "https://mail.example.org". A site's
// permission and content script cover every port of its host, which is all
// that match patterns name in both browsers.
export const sitesKey = "sites";
export const originPattern = (origin) => {
  const url = new URL(origin);
  return url.protocol + "//" + url.hostname + "/*";
};
export const siteScriptId = (origin) => "site " + origin;
