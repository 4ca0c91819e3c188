/**
 * @file SensorStyle.h
 * @brief The style document of the image-settings page: merging, the dynamic style,
 *        node functions and the factory set read out of it.
 *
 * The style document (UTF-8 XML) lists tabs (the root's child elements, named by their
 * attribute "key"), settings below them (any element with a decimal "id", the setting's
 * key, and a "value") and, as a setting's child elements, its options (a decimal
 * "index" each). The style diversity document holds rules: each top-level element is a
 * set of conditions (attribute name: a detail field of the module configuration;
 * attribute value: the accepted values, separated by ","), its child elements the
 * operations "Modify", "AddAfter" and "Delete" on the tab named by their "tab_key".
 *
 * A setting is found by its id from a given element: a matching element is handled and
 * its children are not searched further; the search goes on through the rest of the
 * document, so where one result is stored, the last match in document order wins.
 *
 * The documents are TinyXML-2's (libtinyxml2-dev).
 */
#ifndef SENSOR_STYLE_PUBLIC_H
#define SENSOR_STYLE_PUBLIC_H

#include <tinyxml2.h>

#include <string>

#include <sensordll/SensorTypes.h>
#include <sensordll/platform/ia_ioctrl.h>

/**
 * @brief Applies the rules of a style diversity document that hold for a module to a
 *        style text.
 *
 * A rule set applies when one of its conditions holds: the module's detail text has the
 * field, and one accepted value equals the field's value in their first 5 characters.
 * Its operations then run in order (updateStyleTab()), each on the document as the
 * earlier ones left it. The merged document is also written to the merge file
 * (SNS_MERGE_STYLE_FILE). Texts that do not parse are reported as assertions; the merge
 * then works on what was parsed.
 *
 * @param p_stModuleConfig The module configuration (its detail text); null: an empty one.
 * @param[in,out] ui_style The address of the caller's style text, a heap buffer
 *                (malloc); it is resized and then holds the merged text.
 * @param ui_styleDiversity The style diversity text.
 * @return SNS_SUCCESS; SNS_ERR_NOT_STORED when the merge file was not written (the
 *         merged text is in @p ui_style all the same).
 */
SENSOR_API int mergeStyle(ModuleConfig* p_stModuleConfig, char** ui_style, const char* ui_styleDiversity);

/**
 * @brief Carries out one operation of a style diversity rule on a parsed style.
 *
 * Finds the first tab whose "key" equals @p tab_key exactly. "Modify" puts a deep copy of
 * @p new_tab in its place, "AddAfter" inserts one after it, "Delete" removes the tab;
 * any other operation, a missing tab, and "Modify" or "AddAfter" without a new tab
 * change nothing. A style without a tab is reported as an assertion.
 *
 * @param doc_style The parsed style document.
 * @param operation "Modify", "AddAfter" or "Delete".
 * @param tab_key The "key" of the tab to work on.
 * @param new_tab The tab to copy in; may be null.
 * @return 0.
 */
SENSOR_API int updateStyleTab(tinyxml2::XMLDocument* doc_style, const char* operation, const char* tab_key,
                              const tinyxml2::XMLElement* new_tab);

/**
 * @brief The dynamic style: a style text adapted to what the image-algorithm library
 *        reports of the fitted sensor.
 *
 * For every dynamic command the library lists, the settings with that id take the
 * library's default as their value and lose the options the library does not support.
 * For the shutter limits (49, 50) and the focus near limit (1537) a style value that the
 * library supports, and that is not 100, is kept instead of the library's default. The
 * placeholder setting 10 goes when @p p_bShowWDRFalg is true, 11 when the show-corridor
 * flag is (getshowBeawayFalg()). A command whose values the library does not give is
 * reported as an assertion and its settings stay as the style has them. The style text
 * itself is not changed.
 *
 * @param p_channelID The controller's camera id, 1-based (the library's channel + 1).
 * @param szStyle The merged style text (SysConfig::szUIStyle).
 * @param[out] strDnaStyle The printed dynamic style.
 * @param p_bShowWDRFalg The controller's show-WDR flag.
 * @return SNS_SUCCESS.
 */
SENSOR_API int getDnaStyle(int p_channelID, const char* szStyle, std::string& strDnaStyle, bool p_bShowWDRFalg);

/**
 * @brief Adapts every setting with id @p cmd at or below @p node to a command's
 *        supported values: "value" becomes the default, options not among the items go.
 * @param node Where the search starts; null changes nothing.
 * @param cmd The command (setting id).
 * @param attr The command's supported values and default.
 * @return 0; -1 when @p attr is null, or when an option of a matched setting has no
 *         "index" (the options before it are handled, the later ones are not).
 */
SENSOR_API int doDnaStyle(tinyxml2::XMLElement* node, int cmd, const ia_dynamic_params_attr_st* attr);

/**
 * @brief The "value" of the setting with id @p cmd.
 * @param node Where the search starts.
 * @param cmd The setting id.
 * @param[out] value The value, decimal; left alone when there is no such setting or value.
 * @return 0.
 */
SENSOR_API int getDnaValbyCmdId(tinyxml2::XMLElement* node, int cmd, int& value);

/**
 * @brief The setting element with id @p cmd.
 * @param node Where the search starts.
 * @param cmd The setting id.
 * @param[out] found The element; left alone when there is none.
 * @return 0.
 */
SENSOR_API int getNodebyCmdId(tinyxml2::XMLElement* node, int cmd, tinyxml2::XMLElement*& found);

/**
 * @brief Removes an element from its parent element and destroys it.
 * @param root Only checked for null.
 * @param node The element; one without a parent element stays.
 * @return 0; -1 when either argument is null.
 */
SENSOR_API int DeleteNode(tinyxml2::XMLElement* root, tinyxml2::XMLElement* node);

/**
 * @brief Links the highlight and backlight compensation switches: on every setting with
 *        id @p cmd, 112 gets "enable_list" "128" and 128 gets "112"; other ids stay.
 * @param node Where the search starts.
 * @param cmd The setting id.
 * @return 0.
 */
SENSOR_API int ModifyNodebyCmdId(tinyxml2::XMLElement* node, int cmd);

/**
 * @brief The factory set: one record per element of the dynamic style (getDnaStyle())
 *        that has both an "id" and a "value", in document order.
 * @param p_channelID The controller's camera id, 1-based.
 * @param p_szStyle The merged style text.
 * @param[out] p_pKeyVal The array to fill.
 * @param[out] p_pnKeyValNum The number of records written.
 * @param p_bShowWDRFalg The controller's show-WDR flag.
 * @param p_nCapacity Room of @p p_pKeyVal in records; records beyond it are reported as
 *        an assertion, never written.
 * @return SNS_SUCCESS.
 */
SENSOR_API int getFctData(int p_channelID, const char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                          bool p_bShowWDRFalg, u32 p_nCapacity);

/**
 * @brief Appends a record for each element at and below @p pRootNode that has both an
 *        "id" and a "value", in document order (also below an element that gave one).
 * @param pRootNode Where the walk starts; null adds nothing.
 * @param[out] p_pKeyVal The array.
 * @param[in,out] p_pnKeyValNum The position to write from; advanced by each record.
 * @param p_nCapacity Room of @p p_pKeyVal in records.
 * @return SNS_SUCCESS; -1 when @p p_pnKeyValNum is null or the records do not fit (the
 *         walk stops there; nothing is written past the room).
 */
SENSOR_API int style2KeyVal(const tinyxml2::XMLElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum,
                            u32 p_nCapacity);

#endif
