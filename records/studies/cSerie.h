// cSerie (ProgID "BXClass.cSerie"): one DICOM series of a study, its row of
// Series_T. SeriesName, InstanceAv, Key, Approved and Changed belong to the
// client and are never stored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ado/ado.h"
#include "records/studies/StudyTypes.h"

namespace BXClass {

class cImages;

class cSerie : public com::Object {
public:
    double SeriesDateTime = 0;
    bool SeriesDerived = false;
    std::string SeriesDescription;
    std::string InstanceAv;
    int32_t OrgServer = 0;
    std::string Key;
    gdcmObjectLocation location = gdcmObjectLocUnknown;
    std::string SeriesName;
    int32_t ImgCount = 0;
    int32_t studyID = 0;
    int32_t TemplateID = 0;
    int32_t ID = 0;  // 0 until loaded or saved
    std::string seriesNumber;
    std::string Modality;
    std::string instanceUID;
    bool Approved = false;
    bool Changed = false;

    // Moves location by the availability the server reported.
    void adjustLocationStatus();
    // Series is a UID when it holds a dot, else the row's key as a whole
    // number. False, nothing changed, when there is no such row; a non-zero
    // ImgCount survives the load.
    bool loadSeries(const std::string& Series, const std::shared_ptr<ado::Connection>& Con);
    // False without a UID or a study; else writes the row found by ID or by
    // UID, or a new one, and ID becomes its key.
    bool SaveSeries(bool CheckExistOnID, const std::shared_ptr<ado::Connection>& Con);
    void Delete(const std::shared_ptr<ado::Connection>& Con);
    // The images saved as a new image card laid out by the series' template.
    void SaveAsIC(const std::shared_ptr<ado::Connection>& Con, const std::shared_ptr<cImages>& colImages);
    // Chooses the layout template for the series (its DICOM ID, also kept
    // in TemplateID) and gives each image its slot in FrameNumber (0: none),
    // filling missing anatomy from the tooth lists first. Nothing is saved;
    // 0 and nothing changed while ImgCount is 0. Errors reach the caller.
    int32_t HangSeries(const std::shared_ptr<cImages>& colImgs, const std::shared_ptr<ado::Connection>& conn);
};

}  // namespace BXClass
