// Follows content.js where the person asked for one scan of the tab; the
// number of blocks found is the script's result.
"use strict";
globalThis.drimblesigContent.scan();
