/* The pointer array, object pools and the handle's pools. */
#ifndef TESRO_VARRAY_H
#define TESRO_VARRAY_H

#include "common.h"

/* Declares the C interface to untyped pointer arrays, to pools of reusable objects, and to the
   arrays and string buffers that a handle lends out. Items travel as void pointers, so the caller
   casts each one back to the type that was stored, as the Python binding does after varray_get. */
TESRO_BEGIN_DECLS

TESRO_EXPORT varray *varray_init(void);
TESRO_EXPORT void varray_push(varray *array, void *item);
/* The Python binding walks a result from index 0 up to, but not including, varray_length, and
   takes a null array as empty without calling either function. */
TESRO_EXPORT void *varray_get(varray *array, int index);
TESRO_EXPORT void *varray_get_last_item(varray *array);
TESRO_EXPORT void *varray_pop_last_item(varray *array);
TESRO_EXPORT void varray_insert(varray *array, int index, void *item);
TESRO_EXPORT void varray_remove_at(varray *array, int index);
TESRO_EXPORT int varray_length(varray *array);
TESRO_EXPORT int varray_is_empty(varray *array);
TESRO_EXPORT void varray_clear(varray *array);
TESRO_EXPORT void varray_copy(varray *source, varray *destination);
TESRO_EXPORT int varray_exists(varray *array, void *item, int (*equals)(void *left, void *right));
TESRO_EXPORT void varray_free(varray *array, void (*release)(void *));

TESRO_EXPORT vpool *vpool_init(void);
TESRO_EXPORT void *vpool_get(vpool *pool);
TESRO_EXPORT void vpool_add(vpool *pool, void *item);
TESRO_EXPORT void vpool_return(vpool *pool, void *item);
TESRO_EXPORT void vpool_reset(vpool *pool);
TESRO_EXPORT void vpool_free(vpool *pool, void (*release)(void *));

/* Pooled objects belong to the handle: never free them. */
TESRO_EXPORT varray *get_pooled_array(tesro_handle *handle);
TESRO_EXPORT void return_array_to_pool(tesro_handle *handle, varray *array);
TESRO_EXPORT strbuf *get_pooled_string(tesro_handle *handle);
TESRO_EXPORT void return_string_to_pool(tesro_handle *handle, strbuf *string);
TESRO_EXPORT void reset_pool(tesro_handle *handle);

TESRO_END_DECLS

#endif
