// The private scheme: documents of the compiled-in table answered to the web view, with their content type and,
// for HTML, the content security policy as response headers.
#pragma once

#include <webkit2/webkit2.h>

#include "core/document_table.hpp"

namespace wisp::shell::gtk {

// Registers the scheme on `context` (before the first load) and marks it secure and CORS-enabled.
void register_document_scheme(WebKitWebContext* context, const DocumentTable& documents);

}  // namespace wisp::shell::gtk
