#pragma once
// libqmprocs.so is built with hidden visibility: only the C interface of the
// public header and what carries this mark are offered to other modules.
// The mark goes on what the product's programs (qm, quillmark), the windows'
// library and the tests of the shared object itself call, so a new
// dependency on the library's inside shows up as a link error, not as a
// symbol that silently joins the interface.
#define QM_API __attribute__((visibility("default")))
