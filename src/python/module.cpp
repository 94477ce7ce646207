// The module initialiser: creates the module `textrove`, adds its two
// classes, registers MultiFMIndex as a collections.abc.Collection and
// Reversible, and records
// the main thread (the one that runs signal handlers). Nothing else happens
// at import.
#include <Python.h>

#include <cstdint>

#include "python/entry_point.hpp"
#include "python/py_fm_index.hpp"
#include "python/py_multi_fm_index.hpp"
#include "python/py_ref.hpp"
#include "python/signal_polling.hpp"

namespace textrove::python {

namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "textrove", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Appends `name` to the module's __all__ (created by the first addition) and
// sets the attribute `name` to `type`.
bool add_class(PyObject* module, const char* name, PyTypeObject* type) {
    if (type == nullptr) return false;
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    PyRef all_list = PyRef::steal(all);
    if (!all_list) {
        PyErr_Clear();
        all_list = PyRef::steal(PyList_New(0));
        if (!all_list || PyModule_AddObjectRef(module, "__all__", all_list.get()) < 0) return false;
    }
    PyRef name_object = PyRef::steal(PyUnicode_FromString(name));
    if (!name_object || PyList_Append(all_list.get(), name_object.get()) < 0) return false;
    return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(type)) == 0;
}

// Registers `type` as a virtual subclass of the collections.abc classes
// whose whole interface it honours: a MultiFMIndex is a Collection of its
// documents (`in` tests whole documents, as for a list) and Reversible. It
// is no Sequence: its `count` answers per document and it has no `index`.
bool register_as_collection(PyTypeObject* type) {
    const PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
    if (!abc) return false;
    for (const char* name : {"Collection", "Reversible"}) {
        const PyRef base = PyRef::steal(PyObject_GetAttrString(abc.get(), name));
        if (!base || !PyRef::steal(PyObject_CallMethod(base.get(), "register", "O", type))) return false;
    }
    return true;
}

// The classes and the index objects are shared through process-wide state,
// which sub-interpreters must not see: the module belongs to the first
// interpreter that imports it.
PyObject* initialise() {
    static std::int64_t owner_interpreter = -1;
    static PyObject* module = nullptr;
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (owner_interpreter != -1 && interpreter != owner_interpreter) {
        PyErr_SetString(PyExc_ImportError, "textrove does not support sub-interpreters");
        return nullptr;
    }
    if (module != nullptr) return Py_NewRef(module);

    if (!record_main_thread()) return nullptr;
    PyRef created = PyRef::steal(PyModule_Create(&module_definition));
    if (!created || !add_class(created.get(), "FMIndex", fm_index_type()) ||
        !add_class(created.get(), "MultiFMIndex", multi_fm_index_type()) ||
        !register_as_collection(multi_fm_index_type())) {
        return nullptr;
    }
#ifdef Py_GIL_DISABLED
    // Free-threaded CPython: every query already runs without the interpreter
    // lock, so importing the module need not bring the lock back.
    if (PyUnstable_Module_SetGIL(created.get(), Py_MOD_GIL_NOT_USED) < 0) return nullptr;
#endif
    owner_interpreter = interpreter;
    module = Py_NewRef(created.get());
    return created.release();
}

}  // namespace

}  // namespace textrove::python

PyMODINIT_FUNC PyInit_textrove() { return textrove::python::entry_point<&textrove::python::initialise>(); }
