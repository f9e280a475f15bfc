// A small host of the storage engine. It makes the library's data source and then talks to it only
// through the engine's base classes, as a host application does.
//
//   vrhost demo <path> [password]
//
// The demo creates a protected data source at <path> (.kvt and .kvu), closes it, reopens it with the right
// and with a wrong password, creates one dataset of each main type with a few user fields, adds a few
// hundred records with geometry and values to each, reopens the data source, lists what it holds, and walks
// and queries the records back. The password is the one given, else $VR_DEMO_PASSWORD, else a
// random one made for this run; it is never printed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "demo_records.h"
#include "kvt/datasource/kvt_datasource_plus.h"
#include "platform/engine/dataset_vector.h"
#include "platform/engine/field_info.h"
#include "platform/engine/vr_data_source.h"
#include "platform/toolkit/error_msg.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: vrhost demo <path> [password]\n");
    return 2;
}

CString DemoPassword(int argc, char** argv, const char*& origin) {
    if (argc > 3 && *argv[3]) {
        origin = "the command line";
        return argv[3];
    }
    if (const char* env = std::getenv("VR_DEMO_PASSWORD"); env && *env) {
        origin = "VR_DEMO_PASSWORD";
        return env;
    }
    origin = "a random password made for this run";
    std::random_device rd;
    const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string p;
    for (int i = 0; i < 16; ++i) p += alphabet[rd() % (sizeof alphabet - 1)];
    return p;
}

const char* TypeName(int type) {
    switch (type) {
        case 0:
            return "attribute table";
        case 1:
            return "point";
        case 3:
            return "line";
        case 4:
            return "network";
        case 5:
            return "region";
        case 35:
            return "route";
        case 139:
            return "TIN";
        default:
            return "other";
    }
}

const char* FieldTypeName(short type) {
    switch (type) {
        case dbBoolean:
            return "Boolean";
        case dbInteger:
            return "Integer";
        case dbLong:
            return "Long";
        case dbDouble:
            return "Double";
        case dbDate:
            return "Date";
        case dbText:
            return "Text";
        case dbMemo:
            return "Memo";
        default:
            return "other";
    }
}

void Report(const char* step, int ok, bool expected) {
    std::printf("%-58s %s", step, ok ? "ok" : expected ? "failed" : "refused");
    if (!ok && VrGetErrorMsgObj()->GetErrorCode())
        std::printf(" (error %ld: %s)", static_cast<long>(VrGetErrorMsgObj()->GetErrorCode()),
                    VrGetErrorMsgObj()->GetErrorMessage().c_str());
    std::printf("\n");
    VrGetErrorMsgObj()->Clear();
}

int Demo(const CString& path, const CString& password) {
    std::unique_ptr<CVrDataSource> ds(new CKvtDataSourcePlus);
    std::printf("engine: %s\n", ds->GetEngineName().c_str());

    int failures = 0;
    auto step = [&](const char* what, int ok, bool expected = true) {
        Report(what, ok, expected);
        if ((ok != 0) != expected) ++failures;
        return ok;
    };
    if (!step("create a protected data source", ds->Create(path, 0, password))) return 1;
    ds->Close();
    step("close it", !ds->IsOpen());
    step("reopen with a wrong password", ds->Open(path, 0u, password + "-wrong"), false);
    if (!step("reopen with the right password", ds->Open(path, 0u, password))) return 1;

    struct Kind {
        const char* name;
        int type;
    } kinds[] = {{"parcels_table", 0}, {"wells", 1}, {"rivers", 3},
                 {"roads", 4},         {"lakes", 5}, {"routes", 35}};
    // left, top, right, bottom: y grows upwards.
    const CRect2D bounds(0, 1000, 1000, 0);
    for (const Kind& k : kinds) {
        CString what;
        what.Format("create %s dataset %s", TypeName(k.type), k.name);
        CDatasetVector* dataset = ds->CreateDataset(k.name, k.type, 0, bounds);
        if (!step(what, dataset != nullptr)) continue;
        int ok = dataset->CreateField("Label", dbText, 40, 0) &&
                 dataset->CreateField("Weight", dbDouble, 8, 0) &&
                 dataset->CreateField("Surveyed", dbDate, 8, 0);
        what.Format("  add user fields Label, Weight, Surveyed to %s", k.name);
        step(what, ok);
    }
    std::printf("adding records:\n");
    failures += vrdemo::AddRecords(*ds);
    step("save", ds->SaveInfo());
    ds->Close();
    if (!step("reopen and list", ds->Open(path, 0u, password))) return 1;

    std::printf("%d datasets:\n", ds->GetDatasetCount());
    for (int i = 0; i < ds->GetDatasetCount(); ++i) {
        auto* dataset = dynamic_cast<CDatasetVector*>(ds->GetDatasetAt(i));
        if (!dataset) continue;
        std::printf("  %-14s %-16s", dataset->GetName().c_str(), TypeName(dataset->GetType()));
        CVrFieldInfos fields;
        if (dataset->Open() && dataset->GetFieldInfos(fields, 1, CVrQueryDef::Primary)) {
            std::printf(" fields:");
            for (const CVrFieldInfo& f : fields)
                std::printf(" %s(%s)", f.m_strName.c_str(), FieldTypeName(f.m_nType));
        } else {
            std::printf(" (fields could not be read)");
            ++failures;
        }
        std::printf("\n");
    }
    std::printf("records after the reopen:\n");
    failures += vrdemo::WalkRecords(*ds);
    ds->Close();
    std::printf("%s\n", failures ? "demo finished with failures" : "demo finished");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "demo") return Usage();
    const char* origin = "";
    const CString password = DemoPassword(argc, argv, origin);
    std::printf("data source: %s (.kvt, .kvu), password from %s\n", argv[2], origin);
    return Demo(argv[2], password);
}
