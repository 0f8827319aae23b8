// Copyright (c) VornRemote developers. Licensed under the MIT license.
/*
 * The C ABI between VornRemote and an extension module: the host service tables the program hands
 * to the module, the table of operations the module hands back from its entry, and the XML runtime.
 * Pure C99; every layout here is fixed and shared by modules built at different times.
 *
 * Conventions
 * -----------
 * Results and statuses. Every module operation and every service entry except Trace returns a
 * uint32_t result and takes a last int32_t* status that is never null; the status travels both
 * ways (the caller's value goes in, the callee's value comes back). Results are passed through
 * unchanged; the VORN_RESULT_* values below are the only ones this program adds itself.
 *
 * Buffers. A (char* buffer, uint32_t capacity, uint32_t* size) triple: at most capacity bytes are
 * written into buffer, which may be null when capacity is 0; the needed size is written through
 * size. The service entries accept a null size pointer (the size is then not reported). No buffer
 * is NUL-terminated by the program: use the size.
 *
 * Texts. const char* arguments are NUL-terminated and only borrowed for the call.
 *
 * Record values come in two kinds, typed apart:
 *  - const unsigned char* handed OUT by the program (VornIterator GetValue and BulkFetch) point into
 *    the program's row block. They stay the program's and are valid until the next fetch (the next
 *    Next that fetches, BulkFetch or Rewind). Never free or write them.
 *  - const unsigned char* handed out by the module's vorn_component_getRecordValue stay the
 *    module's; the program copies them before the module's next call.
 *  - unsigned char* values the module puts into the array of vorn_component_bulkFetch are blocks of
 *    the C runtime's malloc. Their ownership passes to the program, which releases them with free.
 *    A null entry is a null value (its length is ignored).
 *
 * Threads. The main-channel entries (every VornHost, VornContext and VornIterator entry but the two
 * XML ones) are valid only on the thread that is serving the module's current inbound call; from any
 * other thread they touch nothing and return VORN_RESULT_WRONG_THREAD (Trace just returns, GetValue
 * also gives a null value). Report, Send, CreateNewXML, LoadXMLFromContents and the VornRuntime
 * functions may be called from any thread. vorn_component_cancelExecution arrives on a second thread,
 * possibly while another operation of the same component runs: the module must accept that.
 *
 * Lifetime. Every table the program hands to the module (and the VornRuntime) stays valid until the
 * process ends, even after a newer table of the same kind was handed over.
 *
 * Failures. No C++ exception crosses into the module. When an outbound call cannot reach the host
 * the entry returns VORN_RESULT_CHANNEL_FAILED with every output untouched; if the transport itself
 * failed, the program ends after the module's current operation returns.
 *
 * Booleans are int32_t: 1 true, 0 false.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions, flags and results ------------------------------------------------------------- */

/** The version of this ABI; VornModuleApi::abiVersion and VornRuntime::abiVersion hold it. */
#define VORN_ABI_VERSION 1u

/** VornModuleApi::flags bit 0: the module supports interactions (beginInteraction and requests). */
#define VORN_FLAG_SUPPORTS_INTERACTION 1u

/** Success. */
#define VORN_RESULT_OK 0u
/** "_define_target_library" could not load the module (file, symbol, table or version). */
#define VORN_RESULT_LOAD_FAILED 1u
/** Protocol answer when no handler took a request. */
#define VORN_RESULT_NO_HANDLER 2u
/** VornIterator Next: there is no current row (the input is exhausted or could not be fetched). */
#define VORN_RESULT_NO_ROW 9u
/** The host's answer to a fetch: ask again with one row per block. */
#define VORN_RESULT_ONE_ROW_PER_FETCH 13u
/** An outbound service call could not reach the host; outputs are untouched. */
#define VORN_RESULT_CHANNEL_FAILED 23u
/** The module lacks the operation (null pointer), or no module is loaded yet; outputs untouched. */
#define VORN_RESULT_NOT_PROVIDED 24u
/** A main-channel service entry was called from a thread that is not serving the inbound call. */
#define VORN_RESULT_WRONG_THREAD 25u
/** A host service's text did not fit the capacity offered; the size reports what it needs. */
#define VORN_RESULT_BUFFER_TOO_SMALL 26u

/** The symbol a module exports when "_define_target_library" names no other. */
#define VORN_MODULE_ENTRY_SYMBOL "vorn_module_entry"

/** Marks a function as exported from the module's shared library. */
#if defined(_WIN32)
#define VORN_MODULE_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VORN_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define VORN_MODULE_EXPORT
#endif

/* ---- XML documents ---------------------------------------------------------------------------- */

/** Opaque handle of one XML document made by CreateNewXML or LoadXMLFromContents. */
typedef struct VornXMLDocument* VornXML;

/* ---- Host service entries (handle first, in every entry) --------------------------------------- */

/**
 * A buffer service (GetHostInformation, GetContextInformation, GetParameters, GetDataModel,
 * GetSQLGeneration, GetOutputDataModel): asks the host for a text.
 * @param handle   slot 0 of the table the entry came from
 * @param buffer   receives at most capacity bytes when the host's result is 0
 * @param capacity bytes available in buffer
 * @param size     receives the host's size (may exceed capacity); may be null
 * @param status   sent to the host and replaced by its answer
 * @return the host's result, VORN_RESULT_CHANNEL_FAILED or VORN_RESULT_WRONG_THREAD
 */
typedef uint32_t (*VornBufferServiceFn)(int32_t handle, char* buffer, uint32_t capacity, uint32_t* size,
                                        int32_t* status);
typedef VornBufferServiceFn VornGetHostInformationFn;
typedef VornBufferServiceFn VornGetContextInformationFn;
typedef VornBufferServiceFn VornGetParametersFn;
typedef VornBufferServiceFn VornGetDataModelFn;
typedef VornBufferServiceFn VornGetSQLGenerationFn;
typedef VornBufferServiceFn VornGetOutputDataModelFn;

/**
 * A keyed buffer service (GetPassword, GetFilePath): like a buffer service, for the given name.
 * @param text the name asked for; never changed by the call
 * @return the host's result, VORN_RESULT_CHANNEL_FAILED or VORN_RESULT_WRONG_THREAD
 */
typedef uint32_t (*VornKeyedServiceFn)(int32_t handle, const char* text, char* buffer, uint32_t capacity,
                                       uint32_t* size, int32_t* status);
typedef VornKeyedServiceFn VornGetPasswordFn;
typedef VornKeyedServiceFn VornGetFilePathFn;

/**
 * Sends text to the host's trace. Returns nothing, whether or not the host was reached: a failed
 * channel, and a call from a thread other than the one serving the module's current call (nothing is
 * sent then), look the same to the module as a delivered text.
 */
typedef void (*VornTraceFn)(int32_t handle, const char* text);

/**
 * Makes an XML document without any message to the host (CreateNewXML: a new document whose root
 * element is named text; LoadXMLFromContents: text parsed, invalid when malformed).
 * @param out receives the document; release it with VornRuntime::xmlRelease
 * @return 0; non-zero only when no document could be made at all (out is then null)
 */
typedef uint32_t (*VornXMLFactoryFn)(int32_t handle, const char* text, VornXML* out);
typedef VornXMLFactoryFn VornCreateNewXMLFn;
typedef VornXMLFactoryFn VornLoadXMLFromContentsFn;

/**
 * Report (progress) or Send (interaction message); callable from any thread.
 * @param data   the bytes; only those before the first NUL among them are sent
 * @param length number of bytes at data
 * @return the host's result, or VORN_RESULT_CHANNEL_FAILED with status untouched
 */
typedef uint32_t (*VornMessageFn)(int32_t handle, const char* data, uint32_t length, int32_t* status);
typedef VornMessageFn VornReportFn;
typedef VornMessageFn VornSendFn;

/**
 * Next: makes the next input row current, fetching a block from the host when needed.
 * @return VORN_RESULT_OK when a row is current, VORN_RESULT_NO_ROW when there is none
 */
typedef uint32_t (*VornNextFn)(int32_t handle, int32_t* status);

/**
 * GetValue: one value of the current row, pointing into the program's block (no copy).
 * @param value  receives the bytes, or null for a null value (and outside the current row)
 * @param length receives the length, 0 for a null value
 * @return 0, or VORN_RESULT_WRONG_THREAD off the serving thread
 */
typedef uint32_t (*VornGetValueFn)(int32_t handle, uint32_t column, const unsigned char** value,
                                   uint32_t* length);

/** Rewind: restarts the input; @return the host's result or VORN_RESULT_CHANNEL_FAILED. */
typedef uint32_t (*VornRewindFn)(int32_t handle, int32_t* status);

/**
 * BulkFetch: fetches up to capacity values, row by row, pointing into the program's block.
 * @param capacity     entries available in values and lengths
 * @param values       receives the values (null for null), at most capacity entries
 * @param lengths      receives the lengths
 * @param valuesPerRow sent to the host and replaced by its answer
 * @param rows         sent to the host; replaced by the rows written, so that
 *                     rows * valuesPerRow never exceeds capacity
 * @return the host's result or VORN_RESULT_CHANNEL_FAILED (nothing written then)
 */
typedef uint32_t (*VornBulkFetchFn)(int32_t handle, uint32_t capacity, const unsigned char** values,
                                    uint32_t* lengths, uint32_t* valuesPerRow, uint32_t* rows,
                                    int32_t* status);

/** Type of a table slot that this program does not provide; such slots are null. */
typedef void (*VornReservedFn)(void);

/* ---- Service tables: handle first, then the entries in slot order ------------------------------ */

/** Handed to vorn_initialise. */
typedef struct VornHost {
  int32_t handle;
  VornGetHostInformationFn GetHostInformation;
  VornCreateNewXMLFn CreateNewXML;
  VornLoadXMLFromContentsFn LoadXMLFromContents;
  VornTraceFn Trace;
} VornHost;

/** Handed to vorn_create_component and quorext_create_peer; reserved8..12 are null. */
typedef struct VornContext {
  int32_t handle;
  VornGetContextInformationFn GetContextInformation;
  VornGetParametersFn GetParameters;
  VornGetDataModelFn GetDataModel;
  VornGetSQLGenerationFn GetSQLGeneration;
  VornGetPasswordFn GetPassword;
  VornGetFilePathFn GetFilePath;
  VornGetOutputDataModelFn GetOutputDataModel;
  VornReservedFn reserved8;
  VornReservedFn reserved9;
  VornReservedFn reserved10;
  VornReservedFn reserved11;
  VornReservedFn reserved12;
} VornContext;

/** Handed to vorn_component_beginExecution: the component's input records. */
typedef struct VornIterator {
  int32_t handle;
  VornNextFn Next;
  VornGetValueFn GetValue;
  VornRewindFn Rewind;
  VornBulkFetchFn BulkFetch;
} VornIterator;

/** Handed to vorn_component_beginExecution. */
typedef struct VornProgress {
  int32_t handle;
  VornReportFn Report;
} VornProgress;

/** Handed to vorn_component_beginInteraction. */
typedef struct VornChannel {
  int32_t handle;
  VornSendFn Send;
} VornChannel;

/* ---- XML runtime ------------------------------------------------------------------------------ */

/*
 * Paths name elements below the root: names joined by "/", each with an optional 0-based "[i]"
 * index ("items/item[2]/name"); the empty path is the root itself. A malformed path, an unknown or
 * released handle and an invalid document all behave as "missing". Returned texts belong to the
 * document and stay valid until its next change, its release or the program's XML shutdown at
 * exit. One document must not be used from two threads at once; different documents may.
 */
typedef int32_t (*VornXmlIsValidFn)(VornXML document);
typedef const char* (*VornXmlRootNameFn)(VornXML document);
typedef uint32_t (*VornXmlCountFn)(VornXML document, const char* path);
typedef const char* (*VornXmlTextFn)(VornXML document, const char* path);
typedef const char* (*VornXmlAttributeFn)(VornXML document, const char* path, const char* name);
typedef int32_t (*VornXmlSetTextFn)(VornXML document, const char* path, const char* text);
typedef int32_t (*VornXmlSetAttributeFn)(VornXML document, const char* path, const char* name,
                                         const char* value);
typedef uint32_t (*VornXmlSerializeFn)(VornXML document, char* buffer, uint32_t capacity, uint32_t* size);
typedef void (*VornXmlReleaseFn)(VornXML document);

/** Handed to the module's entry. */
typedef struct VornRuntime {
  /** VORN_ABI_VERSION. */
  uint32_t abiVersion;
  /** sizeof(VornRuntime) as the program was built; later versions only append. */
  uint32_t structSize;
  /** @return 1 when the document exists and parsed (or was created) well, else 0 */
  VornXmlIsValidFn xmlIsValid;
  /** @return the root element's name, or null for an invalid document */
  VornXmlRootNameFn xmlRootName;
  /** @return how many elements match path (its last step without an index counts all siblings) */
  VornXmlCountFn xmlCount;
  /** @return the element's text ("" when it has none), or null when missing */
  VornXmlTextFn xmlText;
  /** @return the attribute's value, or null when the element or the attribute is missing */
  VornXmlAttributeFn xmlAttribute;
  /**
   * Sets the element's text, creating missing elements on the way; an index may name at most the
   * next sibling to append. @return 1 when done, 0 when the path or a name is not usable
   */
  VornXmlSetTextFn xmlSetText;
  /** Sets an attribute, creating missing elements like xmlSetText. @return 1 when done, else 0 */
  VornXmlSetAttributeFn xmlSetAttribute;
  /**
   * Writes the document as XML text (no declaration, no indentation) into buffer.
   * @param size receives the text's length without a terminator, whatever the outcome (0 when invalid)
   * @return 0 when it fit (a NUL follows when there is room); 1 when capacity is too small (nothing
   *         written); 2 for an invalid document or handle
   */
  VornXmlSerializeFn xmlSerialize;
  /** Destroys the document; the handle is dead afterwards. Null and dead handles are ignored. */
  VornXmlReleaseFn xmlRelease;
} VornRuntime;

/* ---- The module's operations -------------------------------------------------------------------- */

/*
 * The table the module's entry returns. A null operation means "not provided": the program answers
 * that call with VORN_RESULT_NOT_PROVIDED and changes no output. Buffer operations write at most
 * capacity bytes and report the needed size through size. The component is whatever the module wrote
 * at creation; the program passes it back unchanged, also after vorn_destroy_component.
 */
typedef struct VornModuleApi {
  /** Must be VORN_ABI_VERSION. */
  uint32_t abiVersion;
  /** sizeof(VornModuleApi) as the module was built; must not be smaller than the program's. */
  uint32_t structSize;
  /** VORN_FLAG_* bits. */
  uint32_t flags;
  /** Zero. */
  uint32_t reserved;

  /** @param host valid until the process ends */
  uint32_t (*vorn_initialise)(VornHost* host, int32_t* status);
  uint32_t (*vorn_getModuleInformation)(char* buffer, uint32_t capacity, uint32_t* size, int32_t* status);
  /** @param component receives the new component's handle */
  uint32_t (*vorn_create_component)(VornContext* context, const char* text, void** component,
                                    int32_t* status);
  /** Like vorn_create_component, with the host's integer passed on unchanged. */
  uint32_t (*quorext_create_peer)(VornContext* context, int32_t value, const char* text, void** component,
                                  int32_t* status);
  uint32_t (*vorn_component_configure)(void* component, int32_t* status);
  uint32_t (*vorn_component_getDataModel)(void* component, int32_t value, char* buffer, uint32_t capacity,
                                          uint32_t* size, int32_t* status);
  uint32_t (*vorn_component_getExecutionRequirements)(void* component, char* buffer, uint32_t capacity,
                                                      uint32_t* size, int32_t* status);
  /** @param iterator the input records; @param progress the progress reports (both live on) */
  uint32_t (*vorn_component_beginExecution)(void* component, VornIterator* iterator, VornProgress* progress,
                                            int32_t* status);
  uint32_t (*vorn_component_endExecution)(void* component, int32_t* status);
  /**
   * Arrives on a second thread, possibly during another operation of the same component; only while
   * a component lives (after a successful creation, before its destruction begins, which waits for
   * it to return). Otherwise the program answers VORN_RESULT_NOT_PROVIDED without calling it.
   */
  uint32_t (*vorn_component_cancelExecution)(void* component, int32_t* status);
  uint32_t (*vorn_component_beginInteraction)(void* component, VornChannel* channel, int32_t* status);
  uint32_t (*vorn_component_endInteraction)(void* component, int32_t* status);
  /** @param text the request, NUL-terminated; @param length its length in bytes */
  uint32_t (*vorn_component_request)(void* component, const char* text, uint32_t length, int32_t* status);
  uint32_t (*vorn_component_getRequestReply)(void* component, char* buffer, uint32_t capacity, uint32_t* size,
                                             int32_t* status);
  uint32_t (*vorn_component_nextRecord)(void* component, int32_t* status);
  /**
   * @param value  receives the module's bytes (it keeps them) or null for a null value
   * @param length receives the length
   */
  uint32_t (*vorn_component_getRecordValue)(void* component, uint32_t column, const unsigned char** value,
                                            uint32_t* length, int32_t* status);
  /**
   * Fills valuesPerRow * rows entries (at most count), row by row.
   * @param count  the host's count, but never above 4194304
   * @param values receives malloc blocks that pass to the program, or null for null values; the
   *               program clears both arrays before the call
   * @param valuesPerRow, rows hold the host's values and receive the module's
   */
  uint32_t (*vorn_component_bulkFetch)(void* component, uint32_t count, unsigned char** values,
                                       uint32_t* lengths, uint32_t* valuesPerRow, uint32_t* rows,
                                       int32_t* status);
  uint32_t (*vorn_component_getErrorDetail)(void* component, char* buffer, uint32_t capacity, uint32_t* size,
                                            int32_t* status);
  uint32_t (*vorn_component_getSQLGeneration)(void* component, char* buffer, uint32_t capacity,
                                              uint32_t* size, int32_t* status);
  uint32_t (*vorn_component_getCatalogueInformation)(void* component, const char* text, char* buffer,
                                                     uint32_t capacity, uint32_t* size, int32_t* status);
  uint32_t (*vorn_destroy_component)(void* component, int32_t* status);
} VornModuleApi;

/**
 * The module's entry, exported under VORN_MODULE_ENTRY_SYMBOL (or another name given at load).
 * Called once, on the main thread, right after the library is opened.
 * @param runtime the XML runtime; valid until the process ends
 * @return the module's operations (valid while the library stays loaded), or null to refuse loading
 */
typedef const VornModuleApi* (*VornModuleEntryFn)(const VornRuntime* runtime);

#ifdef __cplusplus
} /* extern "C" */
#endif
