// Follows content.js on the sites turned always-on: the page is read again
// whenever it changes.
"use strict";
globalThis.drimblesigContent.watch();
