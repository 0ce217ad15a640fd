<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Veltrano</name>
    <message>
        <source>播  放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>暂  停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停  止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>随机</source>
        <translation>Shuffle</translation>
    </message>
    <message>
        <source>依次</source>
        <translation>In turn</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>全部专辑</source>
        <translation>All albums</translation>
    </message>
    <message>
        <source>重复</source>
        <translation>Rep.</translation>
    </message>
    <message>
        <source>变速</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>次</source>
        <translation>×</translation>
    </message>
    <message>
        <source>上</source>
        <translation>|◀</translation>
    </message>
    <message>
        <source>下</source>
        <translation>▶|</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>专辑%1: %2</source>
        <translation>Album %1: %2</translation>
    </message>
    <message>
        <source>曲目%1: %2</source>
        <translation>Track %1: %2</translation>
    </message>
    <message>
        <source>关于 Veltrano(&amp;A)...</source>
        <translation>&amp;About Veltrano...</translation>
    </message>
    <message>
        <source>关于 Veltrano</source>
        <translation>About Veltrano</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>保存到</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>将前奏部分和循环部分开保存</source>
        <translation>Intro and loop as two files</translation>
    </message>
    <message>
        <source>保存在一个文件中</source>
        <translation>All in one file</translation>
    </message>
    <message>
        <source>淡出 </source>
        <translation>Fade</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选择目录</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>打开Veltrano.ini失败</source>
        <translation>Cannot open Veltrano.ini</translation>
    </message>
    <message>
        <source>Veltrano.ini格式错</source>
        <translation>Veltrano.ini is badly formed</translation>
    </message>
    <message>
        <source>Bgm字段格式不正确</source>
        <translation>A BGM line has a wrong number of fields</translation>
    </message>
    <message>
        <source>打开文件%1失败</source>
        <translation>Cannot open the file %1</translation>
    </message>
    <message>
        <source>读取文件%1失败</source>
        <translation>Cannot read the file %1</translation>
    </message>
    <message>
        <source>定位文件%1失败</source>
        <translation>Cannot seek in the file %1</translation>
    </message>
    <message>
        <source>文件%1不是可播放的音频</source>
        <translation>File %1 is not audio that can be played</translation>
    </message>
    <message>
        <source>解码文件%1失败</source>
        <translation>Could not decode file %1</translation>
    </message>
    <message>
        <source>文件%1的音频格式无法播放</source>
        <translation>The audio format of file %1 cannot be played</translation>
    </message>
    <message>
        <source>文件%1的循环标记无效</source>
        <translation>The loop tags of file %1 are not valid</translation>
    </message>
    <message>
        <source>文件%1的循环超出音频末尾</source>
        <translation>The loop of file %1 reaches past the end of its audio</translation>
    </message>
    <message>
        <source>文件%1的LOOPLENGTH与LOOPEND不一致</source>
        <translation>LOOPLENGTH and LOOPEND of file %1 disagree</translation>
    </message>
    <message>
        <source>文件%1的循环短于1毫秒</source>
        <translation>The loop of file %1 is shorter than 1 ms</translation>
    </message>
    <message>
        <source>写入文件%1的循环标记失败</source>
        <translation>Could not write the loop tags of file %1</translation>
    </message>
    <message>
        <source>播放列表%1包含自身</source>
        <translation>Playlist %1 names itself</translation>
    </message>
    <message>
        <source>文件夹%1中没有音频文件</source>
        <translation>Folder %1 holds no audio files</translation>
    </message>
    <message>
        <source>播放列表%1中没有音频文件</source>
        <translation>Playlist %1 names no audio files</translation>
    </message>
    <message>
        <source>播放列表%1大于1 MiB</source>
        <translation>Playlist %1 is larger than 1 MiB</translation>
    </message>
    <message>
        <source>曲目%1的循环段为空</source>
        <translation>The loop of track %1 is empty</translation>
    </message>
    <message>
        <source>打开设备失败</source>
        <translation>Cannot open the sound device</translation>
    </message>
    <message>
        <source>准备音频数据失败</source>
        <translation>Cannot prepare the audio data</translation>
    </message>
    <message>
        <source>没有准备编号[%1]的音频数据</source>
        <translation>No audio data prepared as number [%1]</translation>
    </message>
    <message>
        <source>播放[%1]号音频失败</source>
        <translation>Cannot play audio number [%1]</translation>
    </message>
    <message>
        <source>mmioOpen(create)失败)</source>
        <translation>Cannot create the file</translation>
    </message>
    <message>
        <source>创建RIFF块(WAVE)失败</source>
        <translation>Cannot create the RIFF chunk (WAVE)</translation>
    </message>
    <message>
        <source>退出RIFF块(WAVE)失败</source>
        <translation>Cannot finish the RIFF chunk (WAVE)</translation>
    </message>
    <message>
        <source>创建%1块失败</source>
        <translation>Cannot create the %1 chunk</translation>
    </message>
    <message>
        <source>写入%1块失败</source>
        <translation>Cannot write the %1 chunk</translation>
    </message>
    <message>
        <source>退出%1块失败</source>
        <translation>Cannot finish the %1 chunk</translation>
    </message>
    <message>
        <source>写入FLAC数据失败</source>
        <translation>Cannot write the FLAC data</translation>
    </message>
    <message>
        <source>完成FLAC文件失败</source>
        <translation>Cannot finish the FLAC file</translation>
    </message>
    <message>
        <source>FLAC编码器不接受此格式: %1 Hz, %2声道, %3位</source>
        <translation>The FLAC encoder does not take this format: %1 Hz, %2 channels, %3 bits</translation>
    </message>
    <message>
        <source>写入Ogg数据失败</source>
        <translation>Cannot write the Ogg data</translation>
    </message>
    <message>
        <source>完成Ogg文件失败</source>
        <translation>Cannot finish the Ogg file</translation>
    </message>
    <message>
        <source>Vorbis编码器不接受此格式: %1 Hz, %2声道, %3位</source>
        <translation>The Vorbis encoder does not take this format: %1 Hz, %2 channels, %3 bits</translation>
    </message>
    <message>
        <source>循环段为空, 无法标记循环</source>
        <translation>The loop is empty: there is no loop to mark</translation>
    </message>
</context>
</TS>
