// Ready once the module has loaded and answered, as the editor's page is.
"use strict";
MinimalCore({ print: () => {}, printErr: () => {} }).then((module) => {
  JSON.parse(module.cwrap("minimal_answer", "string", [])());
  document.documentElement.dataset.ready = "true";
  performance.mark("orlen2-ready");
});
