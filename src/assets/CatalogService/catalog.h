// gSOAP interface of the catalogue web service (document/literal, SOAP 1.2, namespace "urn:Service").
// soapcpp2 generates the client proxy (and, for the tests, a loopback server) from this file at
// build time; nothing generated is kept in the source tree.

//gsoap ns1 service name:      ServiceSoap
//gsoap ns1 service type:      ServiceSoap
//gsoap ns1 service port:      https://catalog.example.invalid/Service.asmx
//gsoap ns1 service namespace: urn:Service
//gsoap ns1 service transport: http://schemas.xmlsoap.org/soap/http

//gsoap ns1 schema namespace:      urn:Service
//gsoap ns1 schema elementForm:    qualified
//gsoap ns1 schema attributeForm:  unqualified

#import "stlvector.h"

// Base64 payload of one preview image. The service declares its items as "xsd:any", so that is
// the schema name of this class: gSOAP then accepts an item with no type, the type "xsd:any", or a
// type ending in ":base64Binary" or ":base64" (any prefix); anything else fails the call.
class xsd__any
{
  public:
    unsigned char* __ptr;
    int __size;
};

// ---- complex types ----

class ns1__VersionNumber
{
  public:
    int majorVersion 1;
    int minorVersion 1;
    double versionNumber 1;
};

class ns1__UpdateAnswere
{
  public:
    bool isHighPriority 1;
    bool isFullUpdate 1;
    char* updateID 0;
    double updateVersion 1;
    char* updateInfo 0;
    char* errorMessage 0;
    int errorCode 1;
};

class ns1__ORV_USCOREModelMinimum
{
  public:
    char* MUID 0;
    char* BotanicName 0;
    char* CommonName 0;
    double ModelFileVersion 1;
    double ModelImgVersion 1;
    char* ModelFileName 0;
    double Width 1;
    double Height 1;
    double Depth 1;
};

class ns1__ArrayOfORV_USCOREModelMinimum
{
  public:
    // A nil entry arrives as a null pointer.
    std::vector<ns1__ORV_USCOREModelMinimum*> ORV_USCOREModelMinimum 0;
};

class ns1__ORV_USCOREModelMaster
{
  public:
    ns1__ArrayOfORV_USCOREModelMinimum* Models 0;
    double Version 1;
};

class ns1__ArrayOfAnyType
{
  public:
    std::vector<xsd__any> anyType 0;
};

// ---- request and response wrapper elements ----

class _ns1__HelloServer { public: };
class _ns1__HelloServerResponse { public: bool HelloServerResult 1; };

class _ns1__GetServerVersion { public: };
class _ns1__GetServerVersionResponse { public: ns1__VersionNumber* GetServerVersionResult 0; };

class _ns1__UpdateAviable
{
  public:
    char* ruzaroID 0;
    double lastUpdateVersion 1;
};
class _ns1__UpdateAviableResponse { public: ns1__UpdateAnswere* UpdateAviableResult 0; };

class _ns1__GetMinimumMasterFile { public: double currentVersion 1; };
class _ns1__GetMinimumMasterFileResponse { public: ns1__ORV_USCOREModelMaster* GetMinimumMasterFileResult 0; };

class _ns1__ORV_USCOREWS_USCOREGetImages
{
  public:
    char* modelID 0;
    double imgVersion 1;
};
class _ns1__ORV_USCOREWS_USCOREGetImagesResponse { public: ns1__ArrayOfAnyType* ORV_USCOREWS_USCOREGetImagesResult 0; };

// ---- operations ----

//gsoap ns1 service method-protocol: HelloServer SOAP1.2
//gsoap ns1 service method-style:    HelloServer document
//gsoap ns1 service method-encoding: HelloServer literal
//gsoap ns1 service method-action:   HelloServer urn:Service/HelloServer
int __ns1__HelloServer(_ns1__HelloServer* ns1__HelloServer, _ns1__HelloServerResponse& ns1__HelloServerResponse);

//gsoap ns1 service method-protocol: GetServerVersion SOAP1.2
//gsoap ns1 service method-style:    GetServerVersion document
//gsoap ns1 service method-encoding: GetServerVersion literal
//gsoap ns1 service method-action:   GetServerVersion urn:Service/GetServerVersion
int __ns1__GetServerVersion(_ns1__GetServerVersion* ns1__GetServerVersion, _ns1__GetServerVersionResponse& ns1__GetServerVersionResponse);

//gsoap ns1 service method-protocol: UpdateAviable SOAP1.2
//gsoap ns1 service method-style:    UpdateAviable document
//gsoap ns1 service method-encoding: UpdateAviable literal
//gsoap ns1 service method-action:   UpdateAviable urn:Service/UpdateAviable
int __ns1__UpdateAviable(_ns1__UpdateAviable* ns1__UpdateAviable, _ns1__UpdateAviableResponse& ns1__UpdateAviableResponse);

//gsoap ns1 service method-protocol: GetMinimumMasterFile SOAP1.2
//gsoap ns1 service method-style:    GetMinimumMasterFile document
//gsoap ns1 service method-encoding: GetMinimumMasterFile literal
//gsoap ns1 service method-action:   GetMinimumMasterFile urn:Service/GetMinimumMasterFile
int __ns1__GetMinimumMasterFile(_ns1__GetMinimumMasterFile* ns1__GetMinimumMasterFile, _ns1__GetMinimumMasterFileResponse& ns1__GetMinimumMasterFileResponse);

//gsoap ns1 service method-protocol: ORV_USCOREWS_USCOREGetImages SOAP1.2
//gsoap ns1 service method-style:    ORV_USCOREWS_USCOREGetImages document
//gsoap ns1 service method-encoding: ORV_USCOREWS_USCOREGetImages literal
//gsoap ns1 service method-action:   ORV_USCOREWS_USCOREGetImages urn:Service/ORV_WS_GetImages
int __ns1__ORV_USCOREWS_USCOREGetImages(_ns1__ORV_USCOREWS_USCOREGetImages* ns1__ORV_USCOREWS_USCOREGetImages, _ns1__ORV_USCOREWS_USCOREGetImagesResponse& ns1__ORV_USCOREWS_USCOREGetImagesResponse);
